// --trace DIR: every block sent to and received from each box, with a time stamp, in
// DIR/channel<N>.trace.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "posixio/pollloop.h"
#include "posixio/serialport.h"
#include "posixio/systemclock.h"

namespace gf::cli {

// Opens the file for writing, truncating it; if fopen fails, file_ stays null and every write is
// silently dropped. Each write adds one line: the local time text, the direction character, then
// each byte as two upper-case hex digits after a space. For example, '>' with bytes 0x01 0xAB
// gives "<time> > 01 AB". Flushing after every line keeps the trace complete up to the last block
// even if the process stops abruptly.
class TraceFile {
  public:
    explicit TraceFile(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "w")) {}
    ~TraceFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    void write(char direction, std::span<const std::uint8_t> bytes) {
        if (file_ == nullptr) {
            return;
        }
        std::fprintf(file_, "%s %c", posixio::localTimeText(true).c_str(), direction);
        for (const std::uint8_t b : bytes) {
            std::fprintf(file_, " %02X", b);
        }
        std::fputc('\n', file_);
        std::fflush(file_);
    }

  private:
    std::FILE* file_;
};

// A serial port whose traffic is written to a trace file.
class TracedPort : public link::Port, private link::PortListener {
  public:
    // The inner SerialPort gets this object as its listener, so its callbacks pass through the
    // private overrides below before reaching listener_. trace_ is declared before port_, so the
    // trace file is already open when the port is built.
    TracedPort(link::PortListener& listener, const std::filesystem::path& path,
               posixio::PollLoop& loop)
        : listener_(listener), trace_(path), port_(*this, loop.watch()) {}

    void open(const std::string& name) override { port_.open(name); }
    void close() override { port_.close(); }
    bool isOpen() const override { return port_.isOpen(); }
    // The outgoing block is traced before the write and whatever its result, so a failed write
    // still appears in the trace.
    bool writeBlock(std::span<const std::uint8_t> bytes) override {
        trace_.write('>', bytes);
        return port_.writeBlock(bytes);
    }
    std::uint32_t lineSpeed() const override { return port_.lineSpeed(); }
    const posixio::SerialPort& comm() const { return port_; }

  private:
    // Only received blocks are traced; line errors and hang-ups are passed on unrecorded.
    void portReceived(std::span<const std::uint8_t> block) override {
        trace_.write('<', block);
        listener_.portReceived(block);
    }
    void portLineError(std::uint32_t flags) override { listener_.portLineError(flags); }
    void portHungUp() override { listener_.portHungUp(); }

    link::PortListener& listener_;
    TraceFile trace_;
    posixio::SerialPort port_;
};

class TracingFactory : public link::PortFactory {
  public:
    TracingFactory(std::filesystem::path folder, posixio::PollLoop& loop)
        : folder_(std::move(folder)), loop_(loop) {}
    // channel is zero-based here: channel 0 writes "channel1.trace" in folder_. Each call opens
    // its file in "w" mode, so an earlier trace for the same channel is overwritten.
    std::unique_ptr<link::Port> create(int channel, link::PortListener& listener) override {
        return std::make_unique<TracedPort>(
            listener, folder_ / ("channel" + std::to_string(channel + 1) + ".trace"), loop_);
    }

  private:
    std::filesystem::path folder_;
    // Held by reference: the loop must outlive this factory and every port it creates.
    posixio::PollLoop& loop_;
};

}  // namespace gf::cli
