// The ELF reader: what a linker wrote, taken through elfutils' libelf, placed as a
// programmer's HEX file would place it (objcopy -O ihex is its peer in the tests).
#include <gelf.h>
#include <libelf.h>

#include <memory>
#include <vector>

#include "image/readers.h"

namespace gf::image {

namespace {

struct ElfClose {
    void operator()(Elf* e) const { elf_end(e); }
};

// MSP430 is EM_MSP430 in newer headers only; its number is fixed by the ELF registry.
constexpr unsigned kMachineMsp430 = 105;

std::string checkHeader(Elf* elf, GElf_Ehdr& header) {
    if (elf == nullptr || elf_kind(elf) != ELF_K_ELF || gelf_getehdr(elf, &header) == nullptr) {
        return "not an ELF file";
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        return "not a 32-bit little-endian ELF file";
    }
    if (header.e_machine != kMachineMsp430 && header.e_machine != EM_ARM) {
        return "an ELF file for machine " + std::to_string(header.e_machine) +
               ", neither MSP430 nor ARM";
    }
    return {};
}

}  // namespace

ReadResult readElf(std::span<const std::uint8_t> file, ImageBuffers& image,
                   const chip::ChipDescriptor& chip) {
    ReadResult r;
    if (elf_version(EV_CURRENT) == EV_NONE) {
        r.error = elf_errmsg(-1);
        return r;
    }
    // libelf wants writable memory; a private copy also keeps the caller's mapping untouched.
    std::vector<char> copy(file.begin(), file.end());
    const std::unique_ptr<Elf, ElfClose> elf(elf_memory(copy.data(), copy.size()));
    GElf_Ehdr header{};
    r.error = checkHeader(elf.get(), header);
    if (!r.error.empty()) {
        return r;
    }
    std::size_t count = 0;
    if (elf_getphdrnum(elf.get(), &count) != 0) {
        r.error = std::string("its program headers cannot be read: ") + elf_errmsg(-1);
        return r;
    }
    for (std::size_t k = 0; k < count; ++k) {
        GElf_Phdr segment{};
        if (gelf_getphdr(elf.get(), static_cast<int>(k), &segment) == nullptr) {
            r.error = std::string("its program headers cannot be read: ") + elf_errmsg(-1);
            return r;
        }
        // Only p_filesz bytes come from the file; the rest up to p_memsz is zeroed at run
        // time and is no part of what is programmed.
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0) {
            continue;
        }
        Elf_Data* data = elf_getdata_rawchunk(elf.get(), static_cast<int64_t>(segment.p_offset),
                                              segment.p_filesz, ELF_T_BYTE);
        if (data == nullptr || data->d_buf == nullptr) {
            r.error = "segment " + std::to_string(k) + " lies beyond the end of the file";
            return r;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data->d_buf);
        const auto address = static_cast<std::uint32_t>(segment.p_paddr);
        const std::size_t size = static_cast<std::size_t>(segment.p_filesz);
        // A segment running past 4 GiB is cut at the top of the address space.
        const std::size_t inRange = std::min<std::uint64_t>(size, 0x100000000ULL - address);
        r.dataBytes += size;
        r.droppedBytes += size - inRange;
        r.addRange(address, inRange);
        if (inRange > 0) {
            if (address < r.low) {
                r.low = address;
            }
            const auto last = static_cast<std::uint32_t>(address + inRange - 1);
            if (last > r.high) {
                r.high = last;
            }
        }
        for (std::size_t i = 0; i < inRange; ++i) {
            r.acc32 += bytes[i];
            const auto where = ImageBuffers::locate(static_cast<std::uint32_t>(address + i), chip);
            if (!where) {
                ++r.droppedBytes;
                continue;
            }
            if (where->region == Region::Nonmain) {
                image.nonmain()[where->index] = bytes[i];
                image.nonmainFromFile = true;
            } else {
                image.main()[where->index] = bytes[i];
            }
        }
    }
    return r;
}

}  // namespace gf::image
