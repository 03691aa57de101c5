#include "scan_workloads.h"

#include "test_host.h"

namespace vxtest {

namespace {

const std::string kHead = "%!PS-Adobe-3.0 EPSF-3.0\r\n";

std::string repeatUpTo(std::string text, const std::string &unit, size_t size) {
    while (text.size() + unit.size() <= size)
        text += unit;
    return text;
}

}  // namespace

std::string definitionChainText(size_t size, int links, int filler) {
    std::string text = kHead;
    std::string words;
    for (int i = 0; i < filler; ++i)
        words += "q ";
    for (int i = 0; i < links; ++i)
        text += "/p" + std::to_string(i) + " " + words + "p" + std::to_string(i + 1) + " def\r\n";
    return repeatUpTo(text, "p0\r\n", size);
}

std::string selfCallsText(size_t size) {
    const std::string last = "w 1 8 [w 0 0 -1 0 1] {x} image\r\n";
    std::string text = kHead + "/p {p} def\r\n/q {r} def\r\n/r {q} def\r\n/w w def\r\n";
    while (text.size() + 6 + last.size() <= size)
        text += "p\r\nq\r\n";
    return text + last;
}

std::string redefinitionsText(size_t size) {
    std::string text = kHead;
    for (int i = 0; i < 100; ++i) {
        text += "/p" + std::to_string(i) + " p" + std::to_string(i + 1);
        for (int j = 0; j < 600; ++j)
            text += " w" + std::to_string(400 + (i * 7 + j) % 400);
        text += " def\r\n";
    }
    for (int k = 0; k < 398; ++k)
        text += "/w" + std::to_string(799 - k) + " p" + std::to_string(k * 13 % 100) +
                " 2 3 def\r\np0\r\n";
    return repeatUpTo(text, "p0\r\n", size);
}

std::string manyDefinitionsText(size_t size) {
    std::string text = kHead;
    for (int i = 0; i < 600; ++i)
        text += "/n" + std::to_string(i) + " x x x x x x x x def\r\n";
    return repeatUpTo(text, "a b c n599\r\n", size);
}

std::string digitRunsText(size_t size) {
    std::string text = kHead + "/a 1 def\r\n/b 2 def\r\n";
    return repeatUpTo(text, std::string(120, '7') + " " + std::string(120, '9') + " x\r\n", size);
}

std::string bigRasterText(size_t size) {
    std::string text = kHead + imageStatement(1000, 600, 8) + "\r\n";
    std::string row;
    for (int i = 0; i < 1000; ++i)
        row += "A5";
    return repeatUpTo(text, row + "\r\n", size);
}

std::string longTailsText() {
    std::string text = kHead;
    for (int i = 0; i < 250; ++i) {
        text += "/p" + std::to_string(i);
        for (int j = 0; j < 500; ++j)
            text += " t" + std::to_string(i * 500 + j);
        text += " def\r\n";
    }
    for (int k = 0; k < 250; ++k)
        text += "/n" + std::to_string(k) + " 1 def\r\np" + std::to_string(k) + "\r\n";
    return text;
}

std::string callChainText(int definitions) {
    std::string text = kHead;
    for (int i = 0; i < definitions; ++i)
        text +=
            "/p" + std::to_string(i) + " q q q q q q q q p" + std::to_string(i + 1) + " def\r\n";
    for (int i = 0; i < definitions; ++i)
        text += "p0\r\n";
    return text;
}

}  // namespace vxtest
