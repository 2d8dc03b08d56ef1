/*
 * Table-driven checks that parse_form_urlencoded turns a query string into a name-to-value map.
 * Empty pieces are skipped, a missing '=' gives an empty value, only the first '=' splits, and a
 * repeated name keeps its last value. '+' becomes a space, percent escapes are decoded in names
 * and values, and invalid UTF-8 is replaced by U+FFFD.
 */
#include "core/form_urlencoded.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct QueryCase {
  const char* query;
  std::map<std::string, std::string> pairs;
};

// Makes a failing case print as its quoted query rather than as raw struct bytes.
void PrintTo(const QueryCase& c, std::ostream* os) {
  *os << '"' << c.query << '"';
}

class FormUrlencoded : public testing::TestWithParam<QueryCase> {};

TEST_P(FormUrlencoded, Parses) {
  // std::map equality compares keys and values, so an extra or a missing pair also fails.
  EXPECT_EQ(vb::parse_form_urlencoded(GetParam().query), GetParam().pairs)
      << "query: " << GetParam().query;
}

INSTANTIATE_TEST_SUITE_P(
    Queries, FormUrlencoded,
    testing::Values(QueryCase{"", {}},
                    QueryCase{"src=claude&event=stop", {{"src", "claude"}, {"event", "stop"}}},
                    QueryCase{"&&a=1&", {{"a", "1"}}}, QueryCase{"flag", {{"flag", ""}}},
                    QueryCase{"a=1=2", {{"a", "1=2"}}}, QueryCase{"=v", {{"", "v"}}},
                    QueryCase{"text=1&text=2", {{"text", "2"}}},
                    QueryCase{"title=Build+done", {{"title", "Build done"}}},
                    QueryCase{"text=OK%21", {{"text", "OK!"}}},
                    QueryCase{"t=a%2Bb+c", {{"t", "a+b c"}}},    // an escaped plus stays a plus
                    QueryCase{"%74%69tle=x", {{"title", "x"}}},  // names are decoded too
                    QueryCase{"t=%zz%4", {{"t", "%zz%4"}}},      // broken escapes stay as written
                    QueryCase{"t=%D0%9F%D1%80%D0%B8", {{"t", "При"}}},  // UTF-8 bytes
                    QueryCase{"t=%FF", {{"t", "\uFFFD"}}},
                    QueryCase{"t=%E2%82x", {{"t", "\uFFFDx"}}},  // a cut character: one U+FFFD
                    QueryCase{"t=%C0%AF",
                              {{"t", "\uFFFD\uFFFD"}}},  // an overlong form: one per byte
                    QueryCase{"t=%ED%A0%80", {{"t", "\uFFFD\uFFFD\uFFFD"}}}  // a surrogate
                    ));

}  // namespace
