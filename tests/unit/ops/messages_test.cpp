/*
 * Checks statusMessage against a table of status codes, looking each one up with mspm0 off or on.
 * Codes without a text fall back to a message that shows the code in decimal with a leading 0 and
 * in lowercase hex. With mspm0 on, several of them produce a command-error text with the code in
 * hex instead.
 */
#include "ops/messages.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusMessages, GeneralAndMspm0Tables) {
    struct Case {
        int status;
        bool mspm0;
        const char* text;
    };
    // 0x99 is 153, so its fallback reads 0153/0x99; 7 reads 07/0x07, with the hex padded to two
    // digits.
    const Case cases[] = {
        {4, false, "芯片未擦除！"},
        {0x20, false, "数据包错误！"},
        {0x23, false, "数据包校验错误！"},
        {224, false, "USB设备通讯错误！"},
        {0x99, false, "操作失败！错误代码: 0153/0x99"},
        {7, false, "操作失败！错误代码: 07/0x07"},
        {186, false, "操作失败！错误代码: 0186/0xba"},
        {186, true, "BSL Response - Detailed Error!"},
        {193, true, "BSL Locked Error!"},
        {213, true, "BSL ERROR - UNKNOW ERROR!"},
        {192, true, "Command Execute Error : 0xc0."},
        {205, true, "Command Execute Error : 0xcd."},
        {255, true, "Command Execute Error : 0xff."},
        {16, true, "芯片已被读保护！"},
        {191, true, "操作失败！错误代码: 0191/0xbf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gf::ops::statusMessage(static_cast<std::uint8_t>(c.status), c.mspm0), c.text)
            << c.status << (c.mspm0 ? " MSPM0" : "");
    }
}

}  // namespace
