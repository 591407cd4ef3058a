#include "sim/box.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/checks.h"
#include "link/framing.h"

namespace gf::sim {

Box::Box(BoxConfig config) : config_(std::move(config)) {}

void Box::receive(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    receiver_.receive(bytes, [&](std::span<const std::uint8_t> frame) { handleFrame(frame, out); });
}

void Box::handleFrame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out) {
    std::copy(frame.begin(), frame.end(), frame_.begin());
    std::size_t inLength = frame.size();
    std::size_t decoded = 0;
    const std::uint8_t result = link::decodeFrame(frame_, inLength, packet_, decoded);
    const auto packet = std::span<const std::uint8_t>(packet_.data(), decoded);
    if (decoded == link::kIdentificationSignature.size() &&
        std::equal(packet.begin(), packet.end(), link::kIdentificationSignature.begin())) {
        ++identifications_;
        replyIdentification(out);
        return;
    }
    if (result != link::STATUS_OK) {
        return;  // nothing a box could answer; the host's watchdog ends the operation
    }
    const std::size_t n = packet.size();
    const bool checkOk = checks::linkCheck(packet.first(n - link::kLinkCheckSize)) ==
                         getLe16(packet, n - link::kLinkCheckSize);
    ++requests_;
    replyStatus(packet, checkOk ? link::STATUS_OK : link::STATUS_BAD_CHECK, out);
}

void Box::replyIdentification(std::vector<std::uint8_t>& out) {
    const std::string& text = config_.identification;
    const std::size_t textLength = std::min<std::size_t>(
        text.size(), link::kPacketBufferSize - link::kIdentificationTextOffset - 3);
    std::array<std::uint8_t, link::kPacketBufferSize> reply{};
    std::copy(link::kIdentificationSignature.begin(), link::kIdentificationSignature.end(),
              reply.begin());
    putLe16(reply, link::kIdentificationLengthOffset, static_cast<std::uint16_t>(textLength));
    std::memcpy(reply.data() + link::kIdentificationTextOffset, text.data(), textLength);
    // Text, its NUL, then a link check the host does not verify.
    const std::size_t checked = link::kIdentificationTextOffset + textLength + 1;
    putLe16(reply, checked, checks::linkCheck(std::span(reply).first(checked)));
    sendPacket(std::span(reply).first(checked + link::kLinkCheckSize), out);
}

void Box::replyStatus(std::span<const std::uint8_t> request, std::uint8_t status,
                      std::vector<std::uint8_t>& out) {
    std::array<std::uint8_t, link::kHeaderSize + 2 + link::kLinkCheckSize> reply{};
    std::copy_n(request.begin(), link::kPayloadLengthOffset, reply.begin());
    putLe16(reply, link::kPayloadLengthOffset, 2);
    reply[link::kHeaderSize] = status;
    link::sealPacket(reply);
    sendPacket(reply, out);
}

void Box::sendPacket(std::span<const std::uint8_t> packet, std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + link::frameSize(packet, 0));
    link::encodeFrame(packet, std::span(out).subspan(at), 0);
}

}  // namespace gf::sim
