#include "link/requests.h"

#include <algorithm>

#include "base/bytes.h"
#include "link/framing.h"
#include "link/protocol.h"

namespace gf::link {

std::size_t buildReset(std::span<std::uint8_t> packet) {
    static constexpr std::uint8_t kHeader[] = {CMD_RESET, 'R', 'E', 'S', 'T', 0xA8};
    std::copy(std::begin(kHeader), std::end(kHeader), packet.begin());
    putLe16(packet, kPayloadLengthOffset, 2);
    packet[kHeaderSize] = 0;
    packet[kHeaderSize + 1] = 0;
    return kHeaderSize + 2;
}

bool sendRequest(Port& port, std::span<std::uint8_t> packet, std::span<std::uint8_t> framed) {
    const std::size_t length = sealPacket(packet);
    if (length == 0) {
        return false;
    }
    const std::size_t frameLength = encodeFrame(packet.first(length), framed);
    return frameLength != 0 && port.writeBlock(framed.first(frameLength));
}

}  // namespace gf::link
