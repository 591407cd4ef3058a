// The shared state every operation reads: the selected chip, its options, the image and
// its checksums, the project's and the serial numbers' settings. The station owns all of it
// and hands the operations references.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/logsink.h"
#include "base/random.h"
#include "chip/descriptor.h"
#include "chip/options.h"
#include "image/buffers.h"
#include "image/checksums.h"
#include "link/requests.h"
#include "ops/channels.h"
#include "ops/driverfile.h"

namespace gf::ops {

// Values a loaded project restores and the record carries; start-up values otherwise.
struct ProjectValues {
    std::uint8_t byteA = 0;
    std::uint16_t wordB = 1024;
    std::uint16_t wordC = 0;
    bool bslOption = false;        // program BSL memory after main flash
    bool dataFlashOption = false;  // MSPM0: download the data flash
};

// The serial-number settings the programmers receive.
struct SerialSettings {
    std::uint8_t mode = 0;
    std::uint8_t length = 4;
    std::uint32_t increment = 1;
    std::uint32_t address = 0;
    std::uint32_t start = 0;
    std::uint32_t high = 0;
    // The numbers reserved for each box when the operator set no count limit: the boxes are
    // told to stop there, so none numbers past its room.
    std::uint32_t boxRoom = 0;
};

struct ReadAddressRequest {
    std::uint32_t address = 0;
    std::uint16_t length = 0;
};

// What the station does when read-back data changed the image: checks and views.
class ImageRefresh {
  public:
    virtual ~ImageRefresh() = default;
    virtual void mainRead() = 0;
    virtual void infoRead() = 0;
    virtual void nonmainRead() = 0;
    virtual void bslRead() = 0;
};

// A channel's own image for a host-numbered run: the shared image with its chip's number,
// and the checksums of that image.
struct ChannelImage {
    image::ImageBuffers image;
    image::Checksums sums;
};
using ChannelImages = std::array<std::unique_ptr<ChannelImage>, kChannels>;

struct Job {
    Channels& channels;
    image::ImageBuffers& image;
    chip::ChipDescriptor& chip;
    image::Checksums& sums;
    chip::OptionFields& options;
    const chip::OptionControls& controls;
    ProjectValues& project;
    SerialSettings& serial;
    DriverImage& driver;
    ReadAddressRequest& readAddress;
    RandomSource& random;
    LogSink& log;
    ImageRefresh& refresh;
    ChannelImages& channelImages;
};

// The record as the state stands now, with the checksums of the image sent.
link::RecordValues recordValues(const Job& job, const image::Checksums& sums);
inline link::RecordValues recordValues(const Job& job) {
    return recordValues(job, job.sums);
}
// The rest of the setup block for one channel.
link::BlockValues blockValues(const Job& job, int channel);
// The target bytes of the request headers.
link::Target target(const Job& job);

// Restores the chip descriptor, the option fields, the project values and the serial
// settings from a setup block (a project's configuration payload); its bytes 1024..2047 go
// to the NONMAIN buffer. Returns the setup's checksum-display flag.
bool restoreFromSetupBlock(Job& job, std::span<const std::uint8_t> block);

}  // namespace gf::ops
