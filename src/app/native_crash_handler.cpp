/*
 * Writes a text report when the process crashes and, on a later start, finds such reports, parses
 * them and names the functions on the stack. Installing fills the globals that the signal handler
 * works from, so it has to come before a crash can be recorded. An uncaught exception passes
 * through the terminate handler first, which notes its type and text; the abort that follows then
 * reaches the signal handler, which writes them out. The reading half runs in normal context and
 * may allocate; it treats both the report and the ELF files as input to be checked.
 */
#include "app/native_crash_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <typeinfo>
#include <vector>

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace kestrune {

namespace {

// SIGABRT belongs here because onTerminate ends in an abort, which is how uncaught exceptions get
// their report.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Bounds an array on the signal stack: 64 pointers take 512 bytes on a 64-bit system. Deeper
// stacks lose their outermost frames.
constexpr int kMaxFrames = 64;

// Everything the handler needs is prepared here before any crash: it may not allocate.
// The folder is held open, so that a link put in its place later is never written through.
int g_directoryFd = -1;
// Zero until installed, as static storage is; writeReport takes an empty text as "no release
// known" and leaves the line out.
char g_release[128];
// Called from onTerminate and not from the signal handler, because working on a QString allocates.
QString (*g_scrub)(const QString &) = nullptr;
// Filled by onTerminate. An empty type tells writeReport that no exception was in flight. The
// copies stop one byte short of the size, so the last zero remains as terminator.
char g_exceptionType[256];
char g_exceptionWhat[512];
// Set on the first crash and not cleared again, so the process writes one report at most.
// sig_atomic_t is the type a handler may set and test.
volatile sig_atomic_t g_handling = 0;
std::terminate_handler g_previousTerminate = nullptr;

// --- async-signal-safe output -------------------------------------------------------------

struct Out
{
    // Borrowed: the struct neither opens nor closes it.
    int fd;
    // write may take just part of the data, so the loop goes on with the rest. On an error it
    // gives up silently, as a crashing process has nobody to tell.
    void bytes(const char *data, size_t length)
    {
        while (length > 0) {
            const ssize_t n = ::write(fd, data, length);
            if (n <= 0)
                return;
            data += n;
            length -= size_t(n);
        }
    }
    void text(const char *s) { bytes(s, std::strlen(s)); }
    // Digits come out lowest first and are turned round: 26 in base 16 gives 'a', then '1', and is
    // written as "0x1a". The do-while makes zero come out as "0" instead of nothing.
    void number(unsigned long long value, unsigned base)
    {
        char digits[32];
        int i = 0;
        do {
            digits[i++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && i < int(sizeof digits));
        // Room for the 32 digits and the "0x" prefix.
        char reversed[34];
        int j = 0;
        if (base == 16) {
            reversed[j++] = '0';
            reversed[j++] = 'x';
        }
        while (i)
            reversed[j++] = digits[--i];
        bytes(reversed, size_t(j));
    }
    // Writes "key number". The parser splits at the first blank and tells the base by the "0x"
    // that number puts before hexadecimal values.
    void line(const char *key, unsigned long long value, unsigned base)
    {
        text(key);
        text(" ");
        number(value, base);
        text("\n");
    }
    /// One line "key text", with line breaks in the text made blanks.
    void field(const char *key, const char *value)
    {
        text(key);
        text(" ");
        // A line break left in an exception text would start a new line of the report and be
        // parsed as another key, or as the closing "end".
        for (const char *p = value; *p; ++p) {
            const char c = (*p == '\n' || *p == '\r') ? ' ' : *p;
            bytes(&c, 1);
        }
        text("\n");
    }
};

// Returns the index of the terminator, so calls can be chained; what does not fit is cut. With
// size 8, "crash-" returns 6, and appending "12" then leaves "crash-1". The start index must be
// below the size.
size_t appendText(char *buffer, size_t at, size_t size, const char *s)
{
    while (*s && at + 1 < size)
        buffer[at++] = *s++;
    buffer[at] = '\0';
    return at;
}

size_t appendNumber(char *buffer, size_t at, size_t size, unsigned long long value)
{
    // The largest 64-bit value has 20 decimal digits, so 24 are enough.
    char digits[24];
    int i = 0;
    do {
        digits[i++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (i && at + 1 < size)
        buffer[at++] = digits[--i];
    buffer[at] = '\0';
    return at;
}

/// Copies the lines of /proc/self/maps that name a file and are executable or map its start:
/// enough to find each frame's module and the module's load address.
void writeMappings(Out &out)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Static to keep over 8 KB off the signal stack. That works because g_handling admits one
    // report.
    static char chunk[4096];
    static char line[4096 + 64];
    size_t lineLength = 0;
    bool overlong = false;
    // Judges one finished line and resets the state for the next.
    const auto flush = [&] {
        line[lineLength] = '\0';
        // "start-end perms offset dev inode path"
        const char *perms = std::strchr(line, ' ');
        const char *path = std::strchr(line, '/');
        // perms points at the blank before the permissions, so in " r-xp" the 'x' is perms[3]. The
        // tests run left to right and stop at the terminator of a short line. Overlong lines are
        // dropped, since their path would be cut.
        if (!overlong && perms && path && perms[1] && perms[2] && perms[3]) {
            const bool exec = perms[3] == 'x';
            const char *offset = std::strchr(perms + 1, ' ');
            bool atStart = false;
            if (offset) {
                // True when the offset is all zeros: "00000000" marks the mapping of the file's
                // start, "00026000" does not. symboliseNativeFrames needs that mapping even though
                // it is often not executable.
                atStart = true;
                for (const char *p = offset + 1; *p && *p != ' '; ++p)
                    atStart = atStart && *p == '0';
            }
            if (exec || atStart)
                out.field("map", line);
        }
        lineLength = 0;
        overlong = false;
    };
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        // A line can be split between two reads, so line and lineLength carry over from one chunk
        // to the next.
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                flush();
            } else if (lineLength + 1 < sizeof line) {
                line[lineLength++] = chunk[i];
            } else {
                overlong = true;
            }
        }
    }
    // Covers a last line that has no line break.
    if (lineLength)
        flush();
    ::close(fd);
}

/// The instruction that faulted, from the interrupted context; 0 where it has none.
quint64 faultingInstruction(const void *context)
{
#if defined(__x86_64__)
    return context ? quint64(static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP])
                   : 0;
#elif defined(__aarch64__)
    return context ? quint64(static_cast<const ucontext_t *>(context)->uc_mcontext.pc) : 0;
#else
    (void)context;
    // Zero makes writeReport leave out the "pc" line.
    return 0;
#endif
}

// The first line and the closing "end" frame the report, and the parser refuses a text that lacks
// either. In between stand lines of a key and its value.
void writeReport(int signal, siginfo_t *info, const void *context)
{
    const pid_t pid = ::getpid();
    const long tid = ::syscall(SYS_gettid);
    const time_t now = ::time(nullptr);

    char finalName[64];
    // The stem is built once and used for both names: time 1000 and process 42 give
    // "crash-1000-42", to which ".tmp" or the final suffix is added. reporterFiles recognises the
    // files by this pattern, so the two must change together.
    size_t at = appendText(finalName, 0, sizeof finalName, "crash-");
    at = appendNumber(finalName, at, sizeof finalName, (unsigned long long)now);
    at = appendText(finalName, at, sizeof finalName, "-");
    at = appendNumber(finalName, at, sizeof finalName, (unsigned long long)pid);
    char tempName[sizeof finalName + 8];
    // Copies the stem without a terminator; the appendText that follows adds the suffix and the
    // zero.
    std::memcpy(tempName, finalName, at);
    appendText(tempName, at, sizeof tempName, ".tmp");
    appendText(finalName, at, sizeof finalName, kNativeCrashReportSuffix);

    // Whatever already has the name (a stale file, a planted link) goes first: unlinking a
    // link removes the link, never its target, and the new file is created, never opened.
    ::unlinkat(g_directoryFd, tempName, 0);
    // A bare name relative to the held folder means no directory path is resolved during the
    // crash. Mode 0600 limits the report to its owner.
    const int fd = ::openat(g_directoryFd, tempName,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Without a file there is no report, but the caller still ends the process in the usual way.
    if (fd < 0)
        return;
    Out out{fd};
    out.text("kestrune-crash 1\n");
    out.line("signal", (unsigned long long)signal, 10);
    // Codes of sent signals are negative. Minus 6 is written as 4294967290, and the parser casts
    // it back through 32 bits to minus 6.
    out.line("code", (unsigned long long)(info ? (unsigned)info->si_code : 0u), 10);
    out.line("address", (unsigned long long)(uintptr_t)(info ? info->si_addr : nullptr), 16);
    if (const quint64 pc = faultingInstruction(context))
        out.line("pc", pc, 16);
    out.line("thread", (unsigned long long)tid, 10);
    {
        char commPath[64];
        size_t c = appendText(commPath, 0, sizeof commPath, "/proc/self/task/");
        c = appendNumber(commPath, c, sizeof commPath, (unsigned long long)tid);
        appendText(commPath, c, sizeof commPath, "/comm");
        const int comm = ::open(commPath, O_RDONLY | O_CLOEXEC);
        if (comm >= 0) {
            // One byte less than the buffer is read, so there is room for the terminator. The
            // kernel ends the name with a line break, which field turns into a blank and the
            // parser trims off.
            char name[32] = {};
            const ssize_t n = ::read(comm, name, sizeof name - 1);
            ::close(comm);
            if (n > 0) {
                name[n] = '\0';
                out.field("thread-name", name);
            }
        }
    }
    out.line("time", (unsigned long long)now, 10);
    if (g_release[0])
        out.field("release", g_release);
    // Set when onTerminate ran before the abort; for a plain fault both lines are missing.
    if (g_exceptionType[0]) {
        out.field("exception-type", g_exceptionType);
        out.field("exception-what", g_exceptionWhat);
    }
    void *frames[kMaxFrames];
    // Innermost frame first, so the list starts inside the handler itself and the code that
    // crashed follows further down.
    const int count = ::backtrace(frames, kMaxFrames);
    for (int i = 0; i < count; ++i)
        out.line("frame", (unsigned long long)(uintptr_t)frames[i], 16);
    writeMappings(out);
    // Must stay the last line written: its presence is how the parser knows that nothing before it
    // was cut off.
    out.text("end\n");
    ::fsync(fd);
    ::close(fd);
    // Only a complete report gets its final name: the next start never reads half of one.
    ::renameat(g_directoryFd, tempName, g_directoryFd, finalName);
}

void onCrashSignal(int signal, siginfo_t *info, void *context)
{
    // SA_RESETHAND has put the default action back, so a fault inside this handler ends the
    // process instead of looping.
    if (!g_handling) {
        // SA_RESETHAND resets just the signal that arrived. A different one, such as SIGBUS during
        // the handling of SIGSEGV, can still enter here, and the flag keeps it from starting a
        // second report.
        g_handling = 1;
        writeReport(signal, info, context);
    }
    // A fault comes back when the instruction runs again; a sent signal (abort, kill) must be
    // sent again to end the process the way it would have ended.
    if (!info || info->si_code <= 0) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

void onTerminate()
{
    // Not a signal context yet: the exception can still be looked at.
    if (std::type_info *type = abi::__cxa_current_exception_type()) {
        // This is the mangled name: std::runtime_error is recorded as "St13runtime_error".
        std::strncpy(g_exceptionType, type->name(), sizeof g_exceptionType - 1);
        try {
            // Throwing it again is the way to reach the object and its text. An exception not
            // derived from std::exception ends in the empty catch and leaves just its type.
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &error) {
            // The text goes to disk: secrets in it are taken out first, not only when sent.
            QByteArray what(error.what());
            if (g_scrub) {
                // An exception leaving a terminate handler would end the process before the rest
                // is done. If the scrubber fails, a placeholder is stored in place of the
                // unscrubbed text.
                try {
                    what = g_scrub(QString::fromUtf8(what)).toUtf8();
                } catch (...) {
                    what = "(not shown)";
                }
            }
            std::strncpy(g_exceptionWhat, what.constData(), sizeof g_exceptionWhat - 1);
        } catch (...) {
        }
    }
    if (g_previousTerminate)
        g_previousTerminate();
    // Reached when there is no previous handler or it returned, which a terminate handler must not
    // do. The abort raises SIGABRT and so leads to writeReport.
    std::abort();
}

// --- reading reports back -------------------------------------------------------------------

std::optional<quint64> parseNumber(const QByteArray &text)
{
    // The prefix chooses the base: "0x1a" and "26" both give 26. Trailing text such as "12ab"
    // makes the conversion fail and yields no value.
    bool ok = false;
    const quint64 value =
        text.startsWith("0x") ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<NativeCrashMapping> parseMapping(const QByteArray &line)
{
    // Splits a line such as "7000-9000 r-xp 2000 08:01 77 /usr/lib/libx.so" into its six fields. A
    // path with blanks in it gives more than six, hence the lower bound.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6)
        return std::nullopt;
    const QList<QByteArray> range = fields[0].split('-');
    if (range.size() != 2 || fields[1].size() < 4)
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false;
    NativeCrashMapping mapping;
    mapping.start = range[0].toULongLong(&ok1, 16);
    mapping.end = range[1].toULongLong(&ok2, 16);
    mapping.offset = fields[2].toULongLong(&ok3, 16);
    // Index 2 here, not 3 as in writeMappings, because the field no longer has the blank in front.
    mapping.executable = fields[1][2] == 'x';
    const int pathStart = line.indexOf('/');
    if (!ok1 || !ok2 || !ok3 || pathStart < 0)
        return std::nullopt;
    // Taken from the raw line and not from the fields, so that blanks inside the path survive.
    mapping.path = QString::fromUtf8(line.mid(pathStart));
    return mapping;
}

// --- symbols --------------------------------------------------------------------------------

/// The function symbols of one ELF file and the address its first loaded segment asks for.
struct ElfSymbols
{
    struct Symbol
    {
        // An address in the file's own layout, before the loader moved it; lookup expects its
        // argument in the same terms.
        quint64 start;
        quint64 size;
        QByteArray name;
    };
    // Stays false on each early return of read, and the caller then leaves the function name
    // empty.
    bool valid = false;
    quint64 firstLoadAddress = 0;
    std::vector<Symbol> symbols;

    /// Every offset and size is checked: the file is outside input.
    static ElfSymbols read(const QString &path)
    {
        ElfSymbols result;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        const qint64 size = file.size();
        // The mapping ends when file is destroyed on return, so whatever goes into the result has
        // to be copied out of it.
        const uchar *data = file.map(0, size);
        if (!data || size < qint64(sizeof(Elf64_Ehdr)))
            return result;
        // Comparing with the remainder avoids a sum that could wrap. With size 100, offset 90 and
        // length 2^64 - 10, the sum would be 80 and pass; here the length is held against 10 and
        // refused.
        const auto inside = [size](quint64 offset, quint64 length) {
            return offset <= quint64(size) && length <= quint64(size) - offset;
        };
        Elf64_Ehdr header;
        // Copied instead of cast, here and below, because offsets taken from the file need not be
        // aligned for these structs.
        std::memcpy(&header, data, sizeof header);
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
            header.e_phentsize != sizeof(Elf64_Phdr))
            return result;
        if (!inside(header.e_phoff, quint64(header.e_phnum) * sizeof(Elf64_Phdr)) ||
            !inside(header.e_shoff, quint64(header.e_shnum) * sizeof(Elf64_Shdr)))
            return result;
        bool haveLoad = false;
        for (int i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr program;
            std::memcpy(&program, data + header.e_phoff + i * sizeof program, sizeof program);
            if (program.p_type == PT_LOAD) {
                // Rounded down to the segment's alignment, as the loader maps whole pages: 0x1234
                // with alignment 0x1000 gives 0x1000. An alignment of 0 leaves the address as it
                // is.
                result.firstLoadAddress =
                    program.p_vaddr & ~quint64(program.p_align ? program.p_align - 1 : 0);
                haveLoad = true;
                break;
            }
        }
        if (!haveLoad)
            return result;
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        if (header.e_shnum)
            std::memcpy(sections.data(), data + header.e_shoff,
                        header.e_shnum * sizeof(Elf64_Shdr));
        // The full table when the file has one, else the dynamic one.
        for (const Elf32_Word wanted : {Elf32_Word(SHT_SYMTAB), Elf32_Word(SHT_DYNSYM)}) {
            for (const Elf64_Shdr &section : sections) {
                // sh_link is the index of the string table that holds this table's names, so it is
                // checked before it is used.
                if (section.sh_type != wanted || section.sh_entsize != sizeof(Elf64_Sym) ||
                    section.sh_link >= sections.size())
                    continue;
                const Elf64_Shdr &strings = sections[section.sh_link];
                if (!inside(section.sh_offset, section.sh_size) ||
                    !inside(strings.sh_offset, strings.sh_size))
                    continue;
                const char *names = reinterpret_cast<const char *>(data + strings.sh_offset);
                const quint64 count = section.sh_size / sizeof(Elf64_Sym);
                for (quint64 i = 0; i < count; ++i) {
                    Elf64_Sym symbol;
                    std::memcpy(&symbol, data + section.sh_offset + i * sizeof symbol,
                                sizeof symbol);
                    // Imported functions have value 0 because their code lives in another file;
                    // they would otherwise match low addresses.
                    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
                        symbol.st_name >= strings.sh_size)
                        continue;
                    const char *name = names + symbol.st_name;
                    // The length stops at the end of the string table, even if the name has no
                    // terminator there.
                    const size_t length = strnlen(name, strings.sh_size - symbol.st_name);
                    result.symbols.push_back(
                        {symbol.st_value, symbol.st_size, QByteArray(name, qsizetype(length))});
                }
            }
            // The dynamic table is tried only if the full one gave no functions; reading both
            // would list the exported ones twice.
            if (!result.symbols.empty())
                break;
        }
        // lookup does a binary search and needs this order.
        std::sort(result.symbols.begin(), result.symbols.end(),
                  [](const Symbol &a, const Symbol &b) { return a.start < b.start; });
        result.valid = true;
        return result;
    }

    QString lookup(quint64 address) const
    {
        // Finds the first symbol that starts after the address, so the one before it is the only
        // candidate.
        auto it = std::upper_bound(symbols.begin(), symbols.end(), address,
                                   [](quint64 a, const Symbol &s) { return a < s.start; });
        if (it == symbols.begin())
            return {};
        --it;
        // A function at 0x1000 of size 0x20 covers 0x1000 to 0x101f, and 0x1020 gets no name. A
        // symbol of size 0 counts as one byte long.
        if (address >= it->start + std::max<quint64>(it->size, 1))
            return {};
        int status = 0;
        // The result is allocated with malloc, hence the free below. Names that are not mangled,
        // such as those of C functions, fail here and are used as they stand.
        char *demangled = abi::__cxa_demangle(it->name.constData(), nullptr, nullptr, &status);
        QString name =
            status == 0 && demangled ? QString::fromUtf8(demangled) : QString::fromUtf8(it->name);
        std::free(demangled);
        return name;
    }
};

/// Whether the file at `path` is still the one a process loaded before `time` (0: unknown).
bool unchangedSince(const QString &path, qint64 time)
{
    const QFileInfo info(path);
    // Compared in whole seconds: for a crash at 1000, a file modified at 1000 still counts as
    // unchanged and one modified at 1001 does not.
    return info.exists() && (time == 0 || info.lastModified().toSecsSinceEpoch() <= time);
}

/// The descriptor of the file's NT_GNU_BUILD_ID note as hex; empty when it has none.
QString readElfBuildId(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const uchar *data = size >= qint64(sizeof(Elf64_Ehdr)) ? file.map(0, size) : nullptr;
    if (!data)
        return {};
    const auto inside = [size](quint64 offset, quint64 length) {
        return offset <= quint64(size) && length <= quint64(size) - offset;
    };
    Elf64_Ehdr header;
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr) ||
        !inside(header.e_phoff, quint64(header.e_phnum) * sizeof(Elf64_Phdr)))
        return {};
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program;
        std::memcpy(&program, data + header.e_phoff + i * sizeof program, sizeof program);
        if (program.p_type != PT_NOTE || !inside(program.p_offset, program.p_filesz))
            continue;
        // Notes follow one another, each a header, a name and a descriptor, the latter two padded
        // to 4 bytes. With a note at 0x200, the name is at 0x20c, a 4-byte name puts the
        // descriptor at 0x210, and 20 bytes of it put the next note at 0x224.
        quint64 at = program.p_offset;
        const quint64 end = program.p_offset + program.p_filesz;
        while (at + sizeof(Elf64_Nhdr) <= end) {
            Elf64_Nhdr note;
            std::memcpy(&note, data + at, sizeof note);
            const quint64 name = at + sizeof note;
            const quint64 desc = name + ((quint64(note.n_namesz) + 3) & ~quint64(3));
            const quint64 next = desc + ((quint64(note.n_descsz) + 3) & ~quint64(3));
            // Once next is within the segment, the name and descriptor before it are too, which
            // the reads below depend on. The second test makes sure the loop moves forward.
            if (next > end || next <= at)
                break;
            // The name length of 4 includes the terminator of "GNU".
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(data + name, "GNU", 4) == 0 && note.n_descsz > 0)
                return QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char *>(data + desc), note.n_descsz)
                        .toHex());
            at = next;
        }
    }
    return {};
}

} // namespace

QHash<QString, QString> nativeCrashBuildIds(const NativeCrashReport &report)
{
    QHash<QString, QString> ids;
    for (const NativeCrashMapping &mapping : report.mappings) {
        // A module usually has several mappings; its file is read once. A file changed since the
        // crash is entered with an empty id, since its present id would not describe what was
        // running.
        if (ids.contains(mapping.path))
            continue;
        ids.insert(mapping.path, unchangedSince(mapping.path, report.time)
                                     ? readElfBuildId(mapping.path)
                                     : QString());
    }
    return ids;
}

bool installNativeCrashHandler(const QString &directory, const QString &release,
                               QString (*scrub)(const QString &))
{
    // On each failure return the signal and terminate handlers are left as they were.
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return false;
    // The folder itself, never what a link in its place points to.
    const int fd = ::open(QFile::encodeName(QDir::cleanPath(directory)).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, S_IRWXU);
    // A second call moves the reports to the new folder, and the descriptor of the old one is
    // closed first.
    if (g_directoryFd >= 0)
        ::close(g_directoryFd);
    g_directoryFd = fd;
    g_scrub = scrub;
    // Cut to 127 bytes. The copy takes one byte more, which is the terminator that QByteArray
    // keeps after its data.
    const QByteArray releaseText = release.toUtf8().left(sizeof g_release - 1);
    std::memcpy(g_release, releaseText.constData(), size_t(releaseText.size()) + 1);

    // backtrace() loads the unwinder on first use, which allocates: do it now, not in a crash.
    void *warmUp[2];
    ::backtrace(warmUp, 2);

    // A stack of its own, so that a stack overflow can still be reported.
    static std::vector<char> alternateStack(std::max<size_t>(SIGSTKSZ, 64 * 1024));
    stack_t stack{};
    // The kernel holds on to this address, so the memory is static and the vector must not be
    // resized.
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);

    struct sigaction action
    {};
    action.sa_sigaction = &onCrashSignal;
    // SA_SIGINFO supplies the info and context arguments that writeReport reads, and SA_ONSTACK
    // makes the handler run on the stack registered above.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    std::terminate_handler previous = std::set_terminate(&onTerminate);
    // On a second installation the previous handler is onTerminate itself. Storing it would make
    // onTerminate call itself without end.
    if (previous != &onTerminate)
        g_previousTerminate = previous;
    return true;
}

namespace {

/// The files of `directory` that the handler writes ("crash-<time>-<pid>" and a suffix):
/// regular files only, never a link, and nothing at all when the folder is itself a link.
QFileInfoList reporterFiles(const QString &directory, const QString &suffix)
{
    struct stat folder
    {};
    // lstat looks at the entry itself, so a link to a folder is not a directory here and gives an
    // empty list.
    if (::lstat(QFile::encodeName(directory).constData(), &folder) != 0 ||
        !S_ISDIR(folder.st_mode))
        return {};
    // Stricter than the wildcard below: "crash-notes.crash" fits the wildcard but not this
    // pattern, so pruning does not delete it. "crash-1000-42.crash" fits both.
    static const QRegularExpression name(QStringLiteral("^crash-[0-9]+-[0-9]+\\.(crash|tmp)$"));
    QFileInfoList files;
    // The order comes from the files' modification times, oldest first, and pruning relies on it.
    const QFileInfoList entries = QDir(directory).entryInfoList(
        {QStringLiteral("crash-*") + suffix}, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
        QDir::Time | QDir::Reversed);
    for (const QFileInfo &entry : entries) {
        if (!entry.isSymLink() && name.match(entry.fileName()).hasMatch())
            files << entry;
    }
    return files;
}

} // namespace

QStringList pendingCrashReports(const QString &directory)
{
    QStringList paths;
    // Oldest first: the names start with the time of the crash.
    for (const QFileInfo &entry :
         reporterFiles(directory, QLatin1String(kNativeCrashReportSuffix)))
        paths << entry.absoluteFilePath();
    return paths;
}

void prunePendingCrashReports(const QString &directory, int keep)
{
    // A temporary file is a report whose writer died half-way.
    for (const QFileInfo &stale : reporterFiles(directory, QStringLiteral(".tmp")))
        QFile::remove(stale.absoluteFilePath());
    // The oldest reports go first: with five and keep at 3, the first two are removed. A negative
    // keep counts as 0. takeFirst shortens the list even when the removal fails, so the loop ends.
    QStringList reports = pendingCrashReports(directory);
    while (reports.size() > std::max(keep, 0))
        QFile::remove(reports.takeFirst());
}

std::optional<NativeCrashReport> parseNativeCrashReport(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != "kestrune-crash 1" || !text.contains("\nend\n"))
        return std::nullopt;
    NativeCrashReport report;
    bool haveSignal = false;
    for (const QByteArray &line : lines) {
        const int space = line.indexOf(' ');
        // Skips lines without a key and value, among them the closing "end" and the empty piece
        // after the last line break.
        if (space <= 0)
            continue;
        const QByteArray key = line.left(space);
        const QByteArray value = line.mid(space + 1);
        // Tried on each line, though text keys ignore it. A numeric key whose value does not parse
        // is passed over and its field keeps its default, and unknown keys are ignored too.
        const std::optional<quint64> number = parseNumber(value);
        if (key == "signal" && number) {
            report.signal = int(*number);
            haveSignal = true;
        } else if (key == "code" && number) {
            report.code = int(qint32(quint32(*number)));
        } else if (key == "address" && number) {
            report.faultAddress = *number;
        } else if (key == "pc" && number) {
            report.instruction = *number;
        } else if (key == "thread" && number) {
            report.threadId = qint64(*number);
        } else if (key == "thread-name") {
            report.threadName = QString::fromUtf8(value).trimmed();
        } else if (key == "time" && number) {
            report.time = qint64(*number);
        } else if (key == "release") {
            report.release = QString::fromUtf8(value);
        } else if (key == "exception-type") {
            report.exceptionType = QString::fromUtf8(value);
        } else if (key == "exception-what") {
            report.exceptionWhat = QString::fromUtf8(value);
        } else if (key == "frame" && number) {
            // Order matters: symboliseNativeFrames treats the first frame differently from the
            // others.
            report.frames << *number;
        } else if (key == "map") {
            // A mapping that cannot be read costs the names of its frames, not the whole report.
            if (auto mapping = parseMapping(value))
                report.mappings << *mapping;
        }
    }
    // The signal is the one entry a report cannot do without.
    if (!haveSignal)
        return std::nullopt;
    return report;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    default:
        break;
    }
    // For numbers without a case above: 15 gives "signal 15".
    return QStringLiteral("signal %1").arg(signal);
}

QStringList symboliseNativeFrames(const NativeCrashReport &report)
{
    // Caches failed reads as well, so a file is opened at most once however many frames lie in it.
    QHash<QString, ElfSymbols> files;
    QStringList names;
    for (int i = 0; i < report.frames.size(); ++i) {
        // A return address points after the call: look up the call itself. The faulting
        // instruction is exact (it may be a function's first byte).
        const quint64 address = i == 0 || report.frames[i] == report.instruction
                                    ? report.frames[i]
                                    : report.frames[i] - 1;
        QString name;
        for (const NativeCrashMapping &mapping : report.mappings) {
            // The end is exclusive, as in the kernel's listing.
            if (!mapping.executable || address < mapping.start || address >= mapping.end)
                continue;
            // The file's load address: where its start was mapped.
            quint64 fileStart = mapping.start - mapping.offset;
            // Start minus offset is a first estimate: a mapping at 0x7000 with offset 0x2000 gives
            // 0x5000. The mapping with offset 0 is preferred, because segments need not lie as far
            // apart in memory as in the file.
            for (const NativeCrashMapping &other : report.mappings) {
                if (other.path == mapping.path && other.offset == 0) {
                    fileStart = other.start;
                    break;
                }
            }
            auto it = files.find(mapping.path);
            if (it == files.end()) {
                // A file replaced since the crash would name the wrong functions.
                it = files.insert(mapping.path, unchangedSince(mapping.path, report.time)
                                                    ? ElfSymbols::read(mapping.path)
                                                    : ElfSymbols{});
            }
            // Turns the run-time address into the file's own: 0x7124 with the file at 0x5000 and a
            // first load address of 0 gives 0x2124. For a program linked to a fixed address, the
            // two bases cancel out.
            if (it->valid)
                name = it->lookup(address - fileStart + it->firstLoadAddress);
            break;
        }
        // Added even when empty, so that names and frames keep the same indexes.
        names << name;
    }
    return names;
}

} // namespace kestrune
