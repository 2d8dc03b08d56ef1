/*
 * Helpers for a downloaded update package: recognising its kind from its leading bytes, the
 * failure text for a download status, name templates for the staged and previous program files,
 * command-line quoting for NSIS and MSI installers, and the path of msiexec.
 */
#include "core/update_package.h"

#include <system_error>

#include "core/name_template.h"
#include "core/utf8_text.h"

namespace vb {

const char* const kInvalidPackageText = "invalid updater binary format";
const char* const kNoBinaryInArchiveText = "binary for the current target not found in the archive";
const char* const kNoInstallerAppText = "no application is associated with the installer";

namespace {

// False when bytes is shorter than magic; otherwise compares the prefix byte by byte.
bool starts_with_bytes(std::string_view bytes, std::initializer_list<unsigned char> magic) {
  if (bytes.size() < magic.size()) return false;
  std::size_t i = 0;
  for (unsigned char b : magic) {
    if (static_cast<unsigned char>(bytes[i++]) != b) return false;
  }
  return true;
}

struct Reason {
  long status;
  const char* phrase;
};
// HTTP status codes with their standard reason phrases, searched linearly by reason_phrase.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// nullptr for any status not in the table.
const char* reason_phrase(long status) {
  for (const Reason& r : kReasons) {
    if (r.status == status) return r.phrase;
  }
  return nullptr;
}

}  // namespace

PackageKind package_kind(std::string_view bytes) {
  if (bytes.size() < 2) return PackageKind::kNone;
  // Too short for any other signature; only an executable's MZ can be this small.
  if (bytes.size() < 4) {
    return starts_with_bytes(bytes, {0x4D, 0x5A}) ? PackageKind::kNsis : PackageKind::kNone;
  }
  // Checked in this order and the first match wins; the last ZIP prefix is eight bytes long, so
  // shorter input cannot match it.
  if (starts_with_bytes(bytes, {0x7F, 0x45, 0x4C, 0x46})) return PackageKind::kElf;
  if (starts_with_bytes(bytes, {0x50, 0x4B, 0x03, 0x04}) ||
      starts_with_bytes(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with_bytes(bytes, {0x50, 0x4B, 0x07, 0x08}) ||
      starts_with_bytes(bytes, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04})) {
    return PackageKind::kZip;
  }
  if (starts_with_bytes(bytes, {0x4D, 0x5A})) return PackageKind::kNsis;
  if (starts_with_bytes(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
    return PackageKind::kMsi;
  }
  return PackageKind::kNone;
}

// Status 404 gives "Download request failed with status: 404 Not Found"; an unlisted 499 ends in
// <unknown status code>.
std::string download_status_text(long status) {
  const char* reason = reason_phrase(status);
  return "Download request failed with status: " + std::to_string(status) + " " +
         (reason ? reason : "<unknown status code>");
}

// Program vb gives .vb.update-XXXXXX, a dot-prefixed name in the same form as the previous
// template.
std::string staged_program_template(std::string_view program_name) {
  return "." + std::string(program_name) + ".update-XXXXXX";
}

std::string previous_program_template(std::string_view program_name) {
  return "." + std::string(program_name) + ".previous-XXXXXX";
}

// True when file_name fits either template for this program name, so a staged or previous copy of
// it can be recognised.
bool is_replacement_leftover(std::string_view file_name, std::string_view program_name) {
  return fills_name_template(file_name, staged_program_template(program_name)) ||
         fills_name_template(file_name, previous_program_template(program_name));
}

std::string nsis_escape(std::string_view arg) {
  // Quoting is needed for an empty argument or one holding a space, tab or slash.
  const bool quote = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  // Length of the current run of backslashes: for a\"b the single backslash before the quote
  // becomes three, giving a\\\"b.
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes before a quote are doubled and the quote escaped: 2n+1 in all.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  if (quote) {
    // Doubled so that the closing quote is not escaped.
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

std::string nsis_parameters(const std::vector<std::string>& program_args) {
  // Fixed switches come first, then each program argument escaped by nsis_escape, each after one
  // space.
  std::string out = "/P /UPDATE /R /ARGS";
  for (const std::string& arg : program_args) out += " " + nsis_escape(arg);
  return out;
}

std::string msi_escape(std::string_view arg) {
  // An empty argument still takes its place, written as four quote characters.
  if (arg.empty()) return "\"\"\"\"";
  // Arguments without a space or quote pass through unchanged.
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string escaped;
  for (char c : arg) {
    if (c == '"') {
      escaped += "\"\"\"\"";
    } else {
      escaped += c;
    }
  }
  const std::size_t equals = escaped.find('=');
  // A -name=value argument keeps its name bare and wraps only the value, so -x=a b gives -x=""a
  // b""; any other argument is wrapped whole, so a b gives ""a b"".
  if (escaped.front() == '-' && equals != std::string::npos) {
    return escaped.substr(0, equals + 1) + "\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

std::string msi_parameters(const std::string& package_path,
                           const std::vector<std::string>& program_args) {
  std::string args;
  for (const std::string& arg : program_args) {
    if (!args.empty()) args += ' ';
    args += msi_escape(arg);
  }
  // The escaped arguments, separated by single spaces, form the quoted LAUNCHAPPARGS value after
  // the package path and fixed switches.
  return "/i \"" + package_path + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"" +
         args + "\"";
}

std::string msiexec_path(const char* systemroot_env) {
  // A null or non-UTF-8 SYSTEMROOT value falls back to the bare program name; otherwise C:\Windows
  // gives C:\Windows\System32\msiexec.exe.
  if (systemroot_env && is_valid_utf8(systemroot_env)) {
    return std::string(systemroot_env) + "\\System32\\msiexec.exe";
  }
  return "msiexec.exe";
}

}  // namespace vb
