// One virtual programmer box: fed the bytes the host sends, it answers as a box does on the
// wire. It knows the identification exchange and acknowledges every well-framed request.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/framing.h"
#include "link/protocol.h"
#include "link/receiver.h"

namespace gf::sim {

struct BoxConfig {
    std::string identification{link::kDefaultIdentification};
};

class Box {
  public:
    explicit Box(BoxConfig config = {});

    // Takes bytes from the host; appends the framed replies to `out`.
    void receive(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);

    const BoxConfig& config() const { return config_; }
    // How many identification requests and well-framed requests the box has answered.
    int identificationsAnswered() const { return identifications_; }
    int requestsAnswered() const { return requests_; }

  private:
    void handleFrame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out);
    void replyIdentification(std::vector<std::uint8_t>& out);
    void replyStatus(std::span<const std::uint8_t> request, std::uint8_t status,
                     std::vector<std::uint8_t>& out);
    void sendPacket(std::span<const std::uint8_t> packet, std::vector<std::uint8_t>& out);

    BoxConfig config_;
    int identifications_ = 0;
    int requests_ = 0;
    // The largest request frame: a full packet buffer with every byte escaped.
    static constexpr std::size_t kMaxRequestFrame = link::maxFrameSize(link::kPacketBufferSize);

    link::Receiver receiver_{2 * kMaxRequestFrame, kMaxRequestFrame};
    std::array<std::uint8_t, link::kPacketBufferSize> packet_{};
    std::array<std::uint8_t, kMaxRequestFrame> frame_{};
};

}  // namespace gf::sim
