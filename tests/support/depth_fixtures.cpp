/*
 * Turns a text table into DepthFixture records, once per run. The first call of depthFixtures
 * reads the file, drops comment and blank lines, splits each row at "|" and checks its fields. A
 * bad row or an empty table ends the program through refuse, so callers get at least one fixture
 * and need no error path.
 */
#include "depth_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "test_files.h"

namespace vxtest {

namespace {

const char kTable[] = "loadable_depths.txt";

[[noreturn]] void refuse(int line, const char *what) {
    std::fprintf(stderr, "tests/fixtures/%s, line %d: %s\n", kTable, line, what);
    std::abort();
}

// An empty field between two bars is kept, but one behind the last bar is lost, so a row whose
// ninth field is empty counts eight and is refused.
std::vector<std::string> fieldsOf(const std::string &line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '|'))
        fields.push_back(field);
    return fields;
}

int32_t numberOf(const std::string &text, int line) {
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // *end is not zero when characters follow the digits, as in "12a". The upper bound also
    // catches numbers too large for strtol and keeps the cast below exact.
    if (text.empty() || *end != '\0' || value < 0 || value > 1000000)
        refuse(line, "a field that should be a number is not one");
    return (int32_t)value;
}

std::vector<DepthFixture> readTable() {
    std::istringstream text(readFile(fixturePath(kTable)));
    std::vector<DepthFixture> fixtures;
    std::string line;
    // Counts comment and blank lines too, so that refuse names the line an editor shows.
    for (int number = 1; std::getline(text, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // a checkout with CR LF line ends
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = fieldsOf(line);
        if (f.size() != 9)
            refuse(number, "a row has not the nine fields the table's head names");
        DepthFixture d;
        d.name = f[0];
        d.file = f[1];
        d.width = numberOf(f[2], number);
        d.height = numberOf(f[3], number);
        d.bitsPerPixel = numberOf(f[4], number);
        std::istringstream rows(f[5]);
        // Blanks part the rows inside this one field.
        for (std::string row; rows >> row;)
            d.rows.push_back(row);
        if ((int32_t)d.rows.size() != d.height)
            refuse(number, "the rows are not as many as the height");
        d.paletteSize = numberOf(f[6], number);
        d.greyStep = numberOf(f[7], number);
        d.netpbm = f[8];
        fixtures.push_back(d);
    }
    if (fixtures.empty())
        refuse(0, "no rows: the table is missing or empty");
    return fixtures;
}

}  // namespace

const std::vector<DepthFixture> &depthFixtures() {
    // Initialized at the first call; the reference stays valid until the program ends.
    static const std::vector<DepthFixture> fixtures = readTable();
    return fixtures;
}

}  // namespace vxtest
