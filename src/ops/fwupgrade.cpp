/*
 * Turns an upgrade file into a firmware image and sends it to a box block by block.
 * parseUpgradeFile checks and unscrambles the file, and packUpgradeFile builds a file that it
 * accepts. FirmwareUpgrade::start only runs once a file has parsed as valid into file_. Each block
 * goes out through Channels::send. The reply route registered for OP_FW_UPGRADE counts the block
 * and sends the next one, or ends with the finish request. The channel's transferPosition serves
 * as both the progress count and the index of the next block.
 */
#include "ops/fwupgrade.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/strformat.h"
#include "link/protocol.h"
#include "ops/operation.h"

namespace gf::ops {

namespace {

constexpr char kSignature[] = "QuoFmWr";
constexpr std::size_t kBlockBytes = 2048;

// Rounds up to a whole 16-byte group, so 17 gives 32 and 0 gives 0.
std::size_t paddedLength(std::uint32_t length) {
    return (length + 15) / 16 * 16;
}

}  // namespace

// The checks run in order and the first failure returns with valid false and problem set, so a
// failing sum leaves the image decoded but unusable.
UpgradeFile parseUpgradeFile(std::span<const std::uint8_t> f) {
    UpgradeFile u;
    if (f.size() > kUpgradeMaxFile) {
        u.problem = "the file is larger than 1 MiB";
        return u;
    }
    if (f.size() < kUpgradeImageAt) {
        u.problem = "the file is too short for its header";
        return u;
    }
    // Each of the seven bytes must be nonzero and equal the signature byte with its top bit
    // flipped.
    for (std::size_t i = 0; i < 7; ++i) {
        if (f[i] == 0 || (f[i] ^ 0x80) != static_cast<std::uint8_t>(kSignature[i])) {
            u.problem = "the signature is wrong";
            return u;
        }
    }
    const std::uint16_t key = getLe16(f, 15);
    u.endAddress = getLe16(f, 17) ^ key;
    u.length = getLe16(f, 23) ^ key;
    if (u.endAddress < kUpgradeStart) {
        u.problem = strformat("its end address 0x%04x lies below 0x1000", u.endAddress);
        return u;
    }
    if (u.blockCount() > kUpgradeMaxBlocks) {
        u.problem = strformat("its end address 0x%04x needs %d blocks; at most %d can be sent",
                              u.endAddress, u.blockCount(), kUpgradeMaxBlocks);
        return u;
    }
    const std::size_t image = paddedLength(u.length);
    // The file must hold the padded image, the filler and the 4-byte stored sum after the header.
    if (kUpgradeImageAt + image + kUpgradeFiller + 4 > f.size()) {
        u.problem = strformat("its image of %u bytes runs past the end of the file", u.length);
        return u;
    }
    // The sum covers every byte before the stored sum, including the header and the filler, and
    // wraps in 32 bits.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kUpgradeImageAt + image + kUpgradeFiller; ++i) {
        sum += f[i];
    }
    const auto table = f.subspan(25, kUpgradeKeyTable);
    // Indices past the key table give 0, so the groups that read them stay unmasked.
    auto keyAt = [&](std::size_t i) -> std::uint8_t { return i < table.size() ? table[i] : 0; };
    // The image is zero-padded to whole blocks so that every block sent reads a full 2048 bytes
    // from it.
    u.image.assign(
        std::max<std::size_t>(image, static_cast<std::size_t>(u.blockCount()) * kBlockBytes), 0);
    // Group g uses the key pair at 4*(g%1024), XORing even bytes with x and odd bytes with y; for
    // example, g=1025 uses table[4] and table[5].
    for (std::size_t q = 0, g = 0; q < image; q += 4, ++g) {
        const std::size_t j = g % 1024;
        const std::uint8_t x = keyAt(4 * j);
        const std::uint8_t y = keyAt(4 * j + 1);
        const std::size_t p = kUpgradeImageAt + q;
        u.image[q] = f[p] ^ x;
        u.image[q + 1] = f[p + 1] ^ y;
        u.image[q + 2] = f[p + 2] ^ x;
        u.image[q + 3] = f[p + 3] ^ y;
    }
    const std::uint32_t stored = getLe32(f, kUpgradeImageAt + image + kUpgradeFiller);
    if (stored != sum) {
        u.problem = "the stored sum does not match";
        return u;
    }
    u.valid = true;
    return u;
}

// Does the reverse of parseUpgradeFile, filling the header bytes it ignores, the key table and the
// filler with random bytes before summing.
std::vector<std::uint8_t> packUpgradeFile(std::span<const std::uint8_t> image,
                                          std::uint16_t endAddress, RandomSource& random) {
    const std::size_t padded = paddedLength(static_cast<std::uint32_t>(image.size()));
    std::vector<std::uint8_t> f(kUpgradeImageAt + padded + kUpgradeFiller + 4, 0);
    for (std::size_t i = 0; i < 7; ++i) {
        f[i] = static_cast<std::uint8_t>(kSignature[i]) ^ 0x80;
    }
    for (std::size_t i = 7; i < 15; ++i) {
        f[i] = random.byte();
    }
    const auto key = static_cast<std::uint16_t>(random.next());
    putLe16(f, 15, key);
    putLe16(f, 17, endAddress ^ key);
    putLe16(f, 19, static_cast<std::uint16_t>(random.next()));
    putLe16(f, 21, static_cast<std::uint16_t>(random.next()));
    putLe16(f, 23, static_cast<std::uint16_t>(image.size()) ^ key);
    for (std::size_t i = 0; i < kUpgradeKeyTable; ++i) {
        f[25 + i] = random.byte();
    }
    for (std::size_t q = 0, g = 0; q < padded; q += 4, ++g) {
        const std::size_t j = g % 1024;
        const std::uint8_t x = 4 * j < kUpgradeKeyTable ? f[25 + 4 * j] : 0;
        const std::uint8_t y = 4 * j + 1 < kUpgradeKeyTable ? f[25 + 4 * j + 1] : 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t b = q + k < image.size() ? image[q + k] : 0;
            f[kUpgradeImageAt + q + k] = b ^ (k % 2 == 0 ? x : y);
        }
    }
    for (std::size_t i = 0; i < kUpgradeFiller; ++i) {
        f[kUpgradeImageAt + padded + i] = random.byte();
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kUpgradeImageAt + padded + kUpgradeFiller; ++i) {
        sum += f[i];
    }
    putLe32(f, kUpgradeImageAt + padded + kUpgradeFiller, sum);
    return f;
}

// Rebuilds what the box receives. Block 32 starts at 65536, which wraps back to 0, and every
// fourth byte is 0 because buildFwBlock never sends it.
std::vector<std::uint8_t> transferredImage(std::span<const std::uint8_t> image, int blocks) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(blocks) * kBlockBytes, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t from = i % 65536;  // block offsets wrap at 64 KiB
        out[i] = i % 4 == 3 || from >= image.size() ? 0 : image[from];
    }
    return out;
}

std::size_t buildFwFinish(std::span<std::uint8_t> packet) {
    static constexpr std::uint8_t kFinish[] = {
        link::CMD_FW_FINISH, 0x00, 'R', 'S', 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    std::copy(std::begin(kFinish), std::end(kFinish), packet.begin());
    return sizeof kFinish;
}

std::size_t buildFwBlock(std::span<std::uint8_t> packet, int block,
                         std::span<const std::uint8_t> image, RandomSource& random) {
    // The low byte of the mask masks the first and third bytes of each group, and the high byte
    // masks the second.
    const auto mask = static_cast<std::uint16_t>(random.below(65525));
    packet[0] = link::CMD_FW_BLOCK;
    // The value block*4 is kept in one byte, so block 64 gives 0 again.
    packet[1] = static_cast<std::uint8_t>(block * 4);
    putLe16(packet, 2, mask);
    packet[4] = random.byte();
    packet[5] = random.byte();
    putLe16(packet, 6, 0x1020);
    // The offset wraps at 64 KiB, just as in transferredImage.
    const std::size_t offset = (static_cast<std::size_t>(block) * kBlockBytes) % 65536;
    auto imageByte = [&](std::size_t i) -> std::uint8_t { return i < image.size() ? image[i] : 0; };
    for (std::size_t i = 0; i < 512; ++i) {
        const std::size_t at = offset + 4 * i;
        packet[8 + 4 * i] = imageByte(at) ^ static_cast<std::uint8_t>(mask);
        packet[9 + 4 * i] = imageByte(at + 1) ^ static_cast<std::uint8_t>(mask >> 8);
        packet[10 + 4 * i] = imageByte(at + 2) ^ static_cast<std::uint8_t>(mask);
        packet[11 + 4 * i] = 0;
    }
    // 520 groups of random bytes fill offsets 2056 to 4135, each with a zero fourth byte.
    for (std::size_t g = 0; g < 520; ++g) {
        const std::size_t at = 2056 + 4 * g;
        packet[at] = random.byte();
        packet[at + 1] = random.byte();
        packet[at + 2] = random.byte();
        packet[at + 3] = 0;
    }
    // The 2048 data bytes are XORed with the first 2048 noise bytes, and the fourth bytes stay 0
    // because both sides are 0 there.
    for (std::size_t i = 8; i < 2056; ++i) {
        packet[i] ^= packet[i + 2048];
    }
    // The request is 8 header bytes plus 0x1020 (4128), giving 4136 bytes, and 0x1020 is the
    // length written at offset 6.
    return 8 + 0x1020;
}

FirmwareUpgrade::FirmwareUpgrade(Job& job) : job_(job) {
    const ReplyHandler next = [this](std::uint8_t, int ch) {
        // The reply's status is not examined: any answer moves on to the next block.
        Channel& c = job_.channels[ch];
        c.gauge.setPosition(c.gauge.position() + 1);
        ++c.transferPosition;
        // When transferPosition reaches transferTarget, the blockCount given to progressStart,
        // every block has been answered.
        if (c.transferPosition < c.transferTarget) {
            sendBlock(ch);
            return;
        }
        // The finish request goes out with sendOnly so that a late answer to it is dropped.
        // succeed then ends the operation.
        buildFwFinish(c.packet);
        job_.channels.sendOnly(ch);
        job_.channels.succeed(ch);
        // A box upgraded because discovery found it needing firmware is a box like the others
        // from now on; one whose upgrade failed is not.
        c.found = true;
        c.freshFirmware = true;
        job_.channels.say(ch, strformat("Firmware %d Upgrade Completed!", ch + 1));
    };
    job_.channels.setRoute(OP_FW_UPGRADE, next);
}

// A timeout of 0 makes the gauge count blocks and sets the default watchdog, which each reply
// reloads. The overall deadline grows by 10 ticks per block.
bool FirmwareUpgrade::start(int ch) {
    if (!file_.valid) {
        return false;
    }
    Channel& c = job_.channels[ch];
    c.connected = true;
    c.currentOp = OP_FW_UPGRADE;
    job_.channels.progressStart(ch, 0, static_cast<std::uint16_t>(file_.blockCount()));
    job_.channels.say(ch, strformat("开始升级编程器%d固件......", ch + 1));
    sendBlock(ch);
    return true;
}

void FirmwareUpgrade::sendBlock(int ch) {
    Channel& c = job_.channels[ch];
    // transferPosition is the index of the block to send, starting at 0.
    buildFwBlock(c.packet, c.transferPosition, file_.image, job_.random);
    job_.channels.send(ch);
}

}  // namespace gf::ops
