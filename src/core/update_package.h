// What a downloaded update package is, the texts of its failures, and the command lines
// the Windows installers are started with (no Linux code starts them; kept for a
// Windows back-end).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vb {

// By the package's first bytes: an ELF executable (the new program itself), a ZIP
// archive, an NSIS installer (MZ) or an MSI package.
enum class PackageKind { kNone, kElf, kZip, kNsis, kMsi };
PackageKind package_kind(std::string_view bytes);

extern const char* const kInvalidPackageText;  // "invalid updater binary format"
extern const char* const
    kNoBinaryInArchiveText;  // "binary for the current target not found in the archive"
extern const char* const kNoInstallerAppText;  // "no application is associated with the installer"

// "Download request failed with status: 404 Not Found" (reason phrase or "<unknown status code>")
std::string download_status_text(long status);

// The files an installation puts beside the running program, named from its file name: the
// new program staged as ".NAME.update-XXXXXX" (where the two names can be exchanged, the
// previous program takes that name until the new one runs), and elsewhere the previous
// program kept (a hard link or a copy) as ".NAME.previous-XXXXXX" until the new one runs;
// the X are six letters or digits.
std::string staged_program_template(std::string_view program_name);
std::string previous_program_template(std::string_view program_name);
// Whether `file_name` is one of those two for `program_name`.
bool is_replacement_leftover(std::string_view file_name, std::string_view program_name);

// NSIS: one argument, quoted when empty or holding a blank, tab or slash.
std::string nsis_escape(std::string_view arg);
// "/P /UPDATE /R /ARGS" and the program's arguments: passive, relaunched afterwards.
std::string nsis_parameters(const std::vector<std::string>& program_args);

// MSI: one argument as msiexec's property syntax needs it.
std::string msi_escape(std::string_view arg);
// /i "PACKAGE" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="ARGS"
std::string msi_parameters(const std::string& package_path,
                           const std::vector<std::string>& program_args);
// SYSTEMROOT\System32\msiexec.exe, or plain msiexec.exe without a usable SYSTEMROOT.
std::string msiexec_path(const char* systemroot_env);  // getenv("SYSTEMROOT") or null

}  // namespace vb
