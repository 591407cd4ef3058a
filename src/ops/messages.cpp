/*
 * Turns a reply status byte into operator text by a linear search of two fixed tables, one general
 * and one for MSPM0 chips; a code in neither table gets a formatted message that shows the number
 * itself.
 */
#include "ops/messages.h"

#include <array>
#include <utility>

#include "base/strformat.h"

namespace gf::ops {
namespace {

using Entry = std::pair<std::uint8_t, const char*>;

constexpr std::array<Entry, 25> kGeneral{{
    {4, "芯片未擦除！"},
    {16, "芯片已被读保护！"},
    {19, "芯片已被写保护！"},
    {32, "数据包错误！"},
    {35, "数据包校验错误！"},
    {37, "命令不正确或不认识!"},
    {44, "Flash Memory错误！"},
    {49, "数据编程校验错误!"},
    {52, "芯片校验和不正确！"},
    {54, "芯片型号错误或不存在!"},
    {56, "芯片型号与厂家不匹配!"},
    {64, "命令执行超时!"},
    {69, "命令执行错误!"},
    {71, "写产品代码数据错误"},
    {74, "芯片错误: 无响应!"},
    {79, "写Option Byte出错！"},
    {81, "Flash的大小与芯片不匹配"},
    {85, "地址空间超出芯片范围！"},
    {95, "芯片类型不匹配或没有连接"},
    {96, "编程接口错误：无响应!"},
    {99, "芯片FUSE未被吹断！"},
    {101, "芯片FUSE已吹，被保护！"},
    {132, "芯片错误: 无响应!"},
    {135, "芯片响应错误！"},
    {224, "USB设备通讯错误！"},
}};

constexpr std::array<Entry, 17> kMspm0{{
    {186, "BSL Response - Detailed Error!"},
    {193, "BSL Locked Error!"},
    {194, "BSL Password Error!"},
    {195, "Incorrect password has been sent to unlock bootloader 3 times!"},
    {196, "Unknown Command!"},
    {197, "Invalid memory range!"},
    {198, "Invalid command!"},
    {199, "Factory reset disabled!"},
    {200, "Factory reset password error!"},
    {201, "Read out error!"},
    {202, "Invalid address or length alignment!"},
    {203, "Invalid length for standalone verification!"},
    {209, "BSL ERROR - HEADER INCORRECT!"},
    {210, "BSL ERROR - CHECKSUM INCORRECT!"},
    {211, "BSL ERROR - PACKET SIZE ZERO!"},
    {212, "BSL ERROR - PACKET SIZE TOO BIG!"},
    {213, "BSL ERROR - UNKNOW ERROR!"},
}};

// Returns the text of the first entry whose code equals the status, or nullptr when none does,
// which sends the caller to its formatted fallback.
template <std::size_t N>
const char* find(const std::array<Entry, N>& table, std::uint8_t status) {
    for (const auto& [code, text] : table) {
        if (code == status) {
            return text;
        }
    }
    return nullptr;
}

std::string generalMessage(std::uint8_t status) {
    if (const char* text = find(kGeneral, status)) {
        return text;
    }
    // Prints the status twice, in decimal after a literal 0 and as two hex digits: status 7 gives
    // 07/0x07, status 200 gives 0200/0xc8.
    return strformat("操作失败！错误代码: 0%d/0x%.2x", status, status);
}

}  // namespace

std::string statusMessage(std::uint8_t status, bool mspm0) {
    // For MSPM0 chips, status 186 and statuses 192 and up use the MSPM0 table and fallback, so 224
    // there gets the generic hex text, not the general table's entry.
    if (!mspm0 || (status < 192 && status != 186)) {
        return generalMessage(status);
    }
    if (const char* text = find(kMspm0, status)) {
        return text;
    }
    return strformat("Command Execute Error : 0x%.2x.", status);
}

}  // namespace gf::ops
