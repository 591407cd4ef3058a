// The ELF reader: what a linker wrote, taken through elfutils' libelf, placed as a
// programmer's HEX file would place it (objcopy -O ihex is its peer in the tests).
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <memory>
#include <utility>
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

// The file ranges of a loadable segment that hold a section's bytes. A segment may also
// cover the ELF headers or padding, which no section claims and nothing should program; a
// file without section headers gives its segments whole.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sectionPieces(Elf* elf,
                                                                   const GElf_Phdr& segment) {
    const std::uint64_t first = segment.p_offset;
    const std::uint64_t end = segment.p_offset + segment.p_filesz;
    std::size_t sections = 0;
    if (elf_getshdrnum(elf, &sections) != 0 || sections <= 1) {
        return {{first, end}};
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr section{};
        if (gelf_getshdr(scn, &section) == nullptr || (section.sh_flags & SHF_ALLOC) == 0 ||
            section.sh_type == SHT_NOBITS || section.sh_size == 0) {
            continue;
        }
        const std::uint64_t from = std::max<std::uint64_t>(section.sh_offset, first);
        const std::uint64_t to = std::min<std::uint64_t>(section.sh_offset + section.sh_size, end);
        if (from < to) {
            pieces.emplace_back(from, to);
        }
    }
    return pieces;
}

// Places `size` bytes at a load address by the chip's map, with the range and sums a reader
// reports.
void place(std::uint64_t address, const std::uint8_t* bytes, std::uint64_t size,
           ImageBuffers& image, const chip::ChipDescriptor& chip, ReadResult& r) {
    // A piece running past 4 GiB is cut at the top of the address space.
    const std::uint64_t inRange =
        address >= 0x100000000ULL ? 0 : std::min<std::uint64_t>(size, 0x100000000ULL - address);
    r.dataBytes += size;
    r.droppedBytes += size - inRange;
    r.addRange(address, inRange);
    if (inRange > 0) {
        if (address < r.low) {
            r.low = static_cast<std::uint32_t>(address);
        }
        const auto last = static_cast<std::uint32_t>(address + inRange - 1);
        if (last > r.high) {
            r.high = last;
        }
    }
    for (std::uint64_t i = 0; i < inRange; ++i) {
        r.acc32 += bytes[i];
        const auto where = ImageBuffers::locate(static_cast<std::uint32_t>(address + i), chip);
        if (!where) {
            ++r.droppedBytes;
            continue;
        }
        image.buffer(where->region)[where->index] = bytes[i];
        if (where->region == Region::Nonmain) {
            image.nonmainFromFile = true;
        }
    }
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
        for (const auto& [from, to] : sectionPieces(elf.get(), segment)) {
            place(static_cast<std::uint64_t>(segment.p_paddr) + (from - segment.p_offset),
                  bytes + (from - segment.p_offset), to - from, image, chip, r);
        }
    }
    return r;
}

}  // namespace gf::image
