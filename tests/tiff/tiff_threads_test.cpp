// The filter keeps nothing between calls, so loads on many threads at once
// each get their own picture, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel_control.h"
#include "test_support.h"
#include "tiff_host.h"

using namespace tifftest;

TEST(Threads, ManyLoadsAtOnceEachGetTheirOwnPicture) {
    const char *const names[] = {
        "gray8_packbits_be",      "palette8_none_le",           "rgb24_packbits_le",
        "mono1_minwhite_none_le", "gray4_minwhite_packbits_le", "palette4_none_be",
        "rgb24_none_be",          "gray8_minwhite_none_be"};
    std::vector<Rgb> refs(8);
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(
            readPpm(vxtest::fixturePath(std::string("tiff/") + names[i] + ".ppm"), &refs[i]));
    vxtest::KernelLedger ledger;
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; round++) {
                int i = (t + round) % 8;
                std::string path = vxtest::fixturePath(std::string("tiff/") + names[i] + ".tif");
                Loaded l = load(path);
                if (l.result != RC_OK || !(toRgb(l).samples == refs[i].samples))
                    wrong++;
                if (identify(path).result != RC_OK)
                    wrong++;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    ledger.expectSame();
}
