/*
 * Reports each call to chosen functions of an already loaded x86-64 library by putting a one-byte
 * breakpoint over the function's first instruction. installEntryProbes finds the library's load
 * base, reads its file for the symbol table, turns matching symbols into probes, and only then
 * patches code. When a patched entry runs, the SIGTRAP handler looks the address up in the global
 * probe table, runs the callback, carries out the covered instruction on the saved registers and
 * resumes after it. The breakpoint therefore stays in place and no single-stepping is needed.
 * Installer and handler share the probe table, its count, the callback and the previous signal
 * action.
 */
#include "EntryProbes.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace zek::bench
{
namespace
{

// What the breakpoint covers, carried out by the handler.
enum class Covered : uint8_t
{
    push,      // push of a general register (gregs index in reg)
    stackDown, // sub $imm, %rsp (the immediate in reg)
    endbranch  // endbr64: nothing to do
};

struct Probe
{
    uintptr_t entry = 0;
    int index = 0; // the name's index, handed to the callback
    Covered covered = Covered::push;
    uint8_t length = 0; // of the covered instruction
    int reg = 0;        // push: the register's gregs index; stackDown: the bytes
};

// A fixed array lets the handler search it without allocating or taking a lock.
constexpr int kMaxProbes = 64;
Probe g_probes[kMaxProbes];
int g_probeCount = 0;
EntryCallback g_callback = nullptr;
// Filled by the first install only; traps that match no probe are passed on to it.
struct sigaction g_previous
{
};

// gregs indices of push rax..rdi (opcode 0x50 + r) and push r8..r15 (0x41 0x50 + r).
constexpr int kLowRegs[8] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI};
constexpr int kHighRegs[8] = {REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

// What the function's first instruction is, when the handler can carry it out.
bool decode(const uint8_t* code, Probe& probe)
{
    // 0x54, push of rsp, is refused, so the REG_RSP slot in kLowRegs only keeps the indexing
    // aligned. Example: 0x55 gives slot 5, REG_RBP, with length 1.
    if (code[0] >= 0x50 && code[0] <= 0x57 && code[0] != 0x54)
    {
        probe = Probe{probe.entry, probe.index, Covered::push, 1, kLowRegs[code[0] - 0x50]};
        return true;
    }
    if (code[0] == 0x41 && code[1] >= 0x50 && code[1] <= 0x57)
    {
        probe = Probe{probe.entry, probe.index, Covered::push, 2, kHighRegs[code[1] - 0x50]};
        return true;
    }
    if (code[0] == 0x48 && code[1] == 0x83 && code[2] == 0xec)
    {
        // The immediate is sign-extended, as the processor does: 48 83 ec 18 lowers the stack by
        // 24, while a last byte of 0x80 means -128 and raises it by 128.
        probe = Probe{probe.entry, probe.index, Covered::stackDown, 4, int(int8_t(code[3]))};
        return true;
    }
    if (code[0] == 0x48 && code[1] == 0x81 && code[2] == 0xec)
    {
        int32_t bytes = 0;
        // The four immediate bytes sit at offset 3, which need not be aligned for an int32_t,
        // hence the copy.
        std::memcpy(&bytes, code + 3, sizeof bytes);
        probe = Probe{probe.entry, probe.index, Covered::stackDown, 7, bytes};
        return true;
    }
    if (code[0] == 0xf3 && code[1] == 0x0f && code[2] == 0x1e && code[3] == 0xfa)
    {
        probe = Probe{probe.entry, probe.index, Covered::endbranch, 4, 0};
        return true;
    }
    return false;
}

void onTrap(int signal, siginfo_t* info, void* context)
{
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* regs = uc->uc_mcontext.gregs;
    // After a breakpoint trap the saved rip points past the one-byte 0xcc, so the entry is one
    // lower.
    const uintptr_t at = uintptr_t(regs[REG_RIP]) - 1;
    for (int i = 0; i < g_probeCount; ++i)
    {
        const Probe& p = g_probes[i];
        if (p.entry != at)
            continue;
        // This runs inside the signal handler on the thread that made the call, so the callback
        // must keep to what a handler may do. SIGTRAP is blocked meanwhile, so the callback must
        // not reach a probed function: that trap would end the process.
        if (g_callback)
            g_callback(p.index);
        if (p.covered == Covered::push)
        {
            // The interrupted code's stack: the kernel placed this handler's frame below its red zone.
            const greg_t value = regs[p.reg];
            regs[REG_RSP] -= 8;
            *reinterpret_cast<greg_t*>(regs[REG_RSP]) = value;
        }
        else if (p.covered == Covered::stackDown)
            regs[REG_RSP] -= greg_t(p.reg);
        // With push rbp at 0x1000, the trap reports 0x1001, the entry is 0x1000 and execution
        // resumes at 0x1001. A four-byte sub there would resume at 0x1004, skipping the rest of
        // its bytes.
        const uintptr_t resume = p.entry + p.length;
        regs[REG_RIP] = greg_t(resume);
        return;
    }
    // Not ours: whoever handled it before.
    if (g_previous.sa_flags & SA_SIGINFO)
    {
        if (g_previous.sa_sigaction)
            g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler == SIG_IGN)
        return;
    if (g_previous.sa_handler != SIG_DFL)
    {
        g_previous.sa_handler(signal);
        return;
    }
    ::signal(SIGTRAP, SIG_DFL);
    // The signal is blocked until this handler returns, so the default action takes effect then.
    raise(SIGTRAP);
}

struct Found
{
    const std::string* path;
    uintptr_t base = 0;
    bool found = false;
};

int findModule(dl_phdr_info* info, size_t, void* data)
{
    auto* f = static_cast<Found*>(data);
    // The path must equal the loader's own string for the module; another spelling of the same
    // file does not match.
    if (info->dlpi_name && *f->path == info->dlpi_name)
    {
        f->base = uintptr_t(info->dlpi_addr);
        f->found = true;
        // A nonzero result ends dl_iterate_phdr's walk.
        return 1;
    }
    return 0;
}

// The file's bytes, read whole.
bool readFile(const std::string& path, std::string& bytes)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    bool ok = fstat(fd, &st) == 0;
    if (ok)
        bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (ok && done < bytes.size())
    {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        // A read of zero bytes before the expected size counts as failure, so a file that shrank
        // is not accepted half filled.
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    close(fd);
    return ok;
}

// A clone keeps the function's entry (.isra, .constprop); a split-off part (.part, .cold) is not an entry.
bool isEntry(const char* name, size_t prefix)
{
    // The search starts after the matched prefix, so the caller must have checked the prefix
    // first. Given prefix foo, foo.isra.0 is kept and foo.part.0 is dropped.
    const char* dot = std::strchr(name + prefix, '.');
    return !dot || (std::strncmp(dot, ".part", 5) != 0 && std::strncmp(dot, ".cold", 5) != 0);
}

bool writeBreakpoint(uintptr_t entry)
{
    const long page = sysconf(_SC_PAGESIZE);
    const uintptr_t start = entry & ~uintptr_t(page - 1);
    // With 4096-byte pages, an entry at 0x1ffe has start 0x1000 and reaches 0x1002 bytes past it,
    // so two pages are changed.
    const size_t length = entry + 4 - start > size_t(page) ? size_t(2 * page) : size_t(page);
    // Execute permission stays on during the write, since other code on the same page may be
    // running.
    if (mprotect(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
        return false;
    *reinterpret_cast<volatile uint8_t*>(entry) = 0xcc;
    return mprotect(reinterpret_cast<void*>(start), length, PROT_READ | PROT_EXEC) == 0;
}

} // namespace

bool installEntryProbes(const std::string& libraryPath, const std::vector<std::string>& names,
                        EntryCallback callback, std::string& error)
{
    Found module{&libraryPath};
    dl_iterate_phdr(findModule, &module);
    if (!module.found)
    {
        error = libraryPath + " is not loaded";
        return false;
    }
    std::string file;
    if (!readFile(libraryPath, file) || file.size() < sizeof(Elf64_Ehdr))
    {
        error = "cannot read " + libraryPath;
        return false;
    }
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_shoff + uint64_t(header->e_shnum) * sizeof(Elf64_Shdr) > file.size())
    {
        error = libraryPath + " is not a 64-bit ELF file";
        return false;
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
    const Elf64_Shdr* symtab = nullptr;
    for (int i = 0; i < header->e_shnum; ++i)
        if (sections[i].sh_type == SHT_SYMTAB)
            symtab = &sections[i];
    // sh_link is the index of the string table that holds the symbols' names; both tables must lie
    // inside the file before they are used.
    if (!symtab || symtab->sh_link >= header->e_shnum || symtab->sh_offset + symtab->sh_size > file.size() ||
        sections[symtab->sh_link].sh_offset + sections[symtab->sh_link].sh_size > file.size())
    {
        error = libraryPath + " has no symbol table (stripped)";
        return false;
    }
    const Elf64_Shdr& strtab = sections[symtab->sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + symtab->sh_offset);
    const size_t symbolCount = symtab->sh_size / sizeof(Elf64_Sym);
    const char* strings = file.data() + strtab.sh_offset;

    std::vector<Probe> probes;
    for (size_t n = 0; n < names.size(); ++n)
    {
        bool any = false;
        for (size_t s = 0; s < symbolCount; ++s)
        {
            const Elf64_Sym& sym = symbols[s];
            if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF || sym.st_value == 0 ||
                sym.st_name >= strtab.sh_size)
                continue;
            const char* name = strings + sym.st_name;
            // Names match as prefixes, so one name can yield several probes, all reporting the
            // same index.
            if (std::strncmp(name, names[n].c_str(), names[n].size()) != 0 || !isEntry(name, names[n].size()))
                continue;
            Probe p;
            // Symbol values are relative to the load base: base 0x7f0000000000 and value 0x1234
            // give 0x7f0000001234.
            p.entry = module.base + uintptr_t(sym.st_value);
            p.index = int(n);
            bool known = false;
            for (const Probe& q : probes)
                known = known || q.entry == p.entry;
            if (known)
            {
                // Several symbols can share one address. The name counts as found, but the entry
                // keeps a single probe with the index of the earlier match.
                any = true;
                continue;
            }
            // Decoding reads the live code, not the file. An entry patched by an earlier install
            // starts with 0xcc and is refused here.
            if (!decode(reinterpret_cast<const uint8_t*>(p.entry), p))
            {
                error = std::string(name) + " starts with an instruction the probe cannot carry out";
                return false;
            }
            probes.push_back(p);
            any = true;
        }
        if (!any)
        {
            error = names[n] + "... is not in " + libraryPath + "'s symbol table";
            return false;
        }
    }
    if (g_probeCount + int(probes.size()) > kMaxProbes)
    {
        error = "too many probes";
        return false;
    }
    // One callback serves all probes, including those of earlier installs. Up to this point a
    // failure has left the process's code and signal handling unchanged.
    g_callback = callback;
    // Installing the handler again would store onTrap as its own predecessor, and a foreign trap
    // would then recurse without end.
    if (g_probeCount == 0)
    {
        struct sigaction action
        {
        };
        action.sa_sigaction = onTrap;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGTRAP, &action, &g_previous) != 0)
        {
            error = "cannot handle SIGTRAP";
            return false;
        }
    }
    for (const Probe& p : probes)
    {
        // Known to the handler before its breakpoint exists.
        g_probes[g_probeCount++] = p;
        if (!writeBreakpoint(p.entry))
        {
            error = "cannot write into the module's code";
            return false;
        }
    }
    return true;
}

} // namespace zek::bench
