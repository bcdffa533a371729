// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav_file.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// A four-letter chunk tag, without the NUL of its literal.
void putTag(unsigned char* at, const char (&tag)[5]) { std::copy_n(tag, 4, at); }
// Little-endian, as WAV stores every number: 0x1234 is written as 0x34 and then 0x12.
void put16(unsigned char* at, uint16_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>(value >> 8);
}
// Low byte first, four bytes: 44100 (0x0000AC44) becomes 44 AC 00 00.
void put32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (value >> (8 * i)) & 0xff;
}

// Frames are interleaved stereo 16-bit samples, so a frame is 4 bytes. The data size, the byte
// rate and the write limit are all counted in whole frames.
constexpr uint16_t channels = 2;
constexpr uint16_t bytesPerFrame = channels * sizeof(int16_t);
// The PCM header is 12 bytes of RIFF/WAVE, 24 of the fmt chunk and 8 for the data chunk's tag and
// size. The sizes at offsets 4 and 40 are patched by end.
constexpr size_t headerBytes = 44;

// write(2) until all is written: it may write less, or be interrupted.
bool writeAll(int fd, const void* data, size_t size)
{
    const auto* at = static_cast<const unsigned char*>(data);
    // Each pass moves past what write took, and EINTR retries the same bytes. A zero-byte write is
    // turned into EIO, so the loop cannot spin without progress and the caller has an errno to
    // print.
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// One pwrite, retried only on EINTR. A short write counts as a failure with errno set to EIO; end
// patches the four-byte header sizes with it.
bool pwriteAll(int fd, const void* data, size_t size, off_t offset)
{
    ssize_t written = 0;
    do
        written = ::pwrite(fd, data, size, offset);
    while (written < 0 && errno == EINTR);
    if (written >= 0 && static_cast<size_t>(written) != size)
        errno = EIO;
    return written >= 0 && static_cast<size_t>(written) == size;
}

// NNNN-cC.wav or NNNN-cC.wav.part: NNNN without leading zeros, else "".
std::string_view fileNumber(std::string_view name)
{
    // The digits run up to the first non-digit, or to the end of the name. Example:
    // "0042-c1.wav.part" gives 4 digits, rest "-c1.wav.part" and suffix ".wav.part", and returns
    // "42". An all-zero number returns "" and so never counts as higher.
    const size_t digits = std::min(name.find_first_not_of("0123456789"), name.size());
    const std::string_view rest = name.substr(digits);
    if (digits == 0 || rest.size() < 7 || !rest.starts_with("-c"))
        return {};
    // This skips "-c" and exactly one character of chr, so "0042-c10.wav" leaves "0.wav" and does
    // not match.
    const std::string_view suffix = rest.substr(3);
    if (suffix != ".wav" && suffix != ".wav.part")
        return {};
    const std::string_view number = name.substr(0, digits);
    return number.substr(std::min(number.find_first_not_of('0'), number.size()));
}

// Decimal numbers of any length, without leading zeros: a folder may hold
// a number past any integer type.
bool lessThan(std::string_view a, std::string_view b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

// Schoolbook addition from the last digit, with the carry keeping the loop going past both inputs.
// For plus("995", 7) the digits are built as "2001" and reversed to "1002". An empty decimal
// counts as zero.
std::string plus(std::string_view decimal, uint64_t n)
{
    const std::string other = std::to_string(n);
    std::string sum;
    unsigned carry = 0;
    for (size_t i = 0; i < std::max(decimal.size(), other.size()) || carry > 0; ++i) {
        unsigned digit = carry;
        if (i < decimal.size())
            digit += static_cast<unsigned>(decimal[decimal.size() - 1 - i] - '0');
        if (i < other.size())
            digit += static_cast<unsigned>(other[other.size() - 1 - i] - '0');
        sum += static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
    std::reverse(sum.begin(), sum.end());
    return sum;
}

// Every entry counts, finished files and ".part" ones alike, so a number another writer is still
// writing is taken. A folder that cannot be opened gives "", which plus treats as zero.
std::string highestNumber(const std::string& folder)
{
    std::string highest;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (const std::string_view number = fileNumber(entry->d_name); lessThan(highest, number))
                highest = number;
        ::closedir(dir);
    }
    return highest;
}
} // namespace

// The limit is rounded down to whole frames and capped by what the header can count, so a limit of
// 1003 bytes becomes 1000. Only numbered output reads base_, and it is read from the folder once,
// here.
WavFile::WavFile(std::string folder, std::string single, uint64_t limit)
    : folder_(std::move(folder))
    , single_(std::move(single))
    , limit_(std::min(limit / bytesPerFrame * bytesPerFrame, maxDataBytes))
{
    if (single_.empty())
        base_ = highestNumber(folder_);
}

WavFile WavFile::numbered(std::string folder, uint64_t limit) { return WavFile(std::move(folder), {}, limit); }

WavFile WavFile::single(std::string path, uint64_t limit) { return WavFile({}, std::move(path), limit); }

// lstat does not follow a final symbolic link, so a link is judged as a link and not as its
// target. A name with nothing there (ENOENT) is allowed; any other lstat error refuses the path
// with its message.
std::string WavFile::refusedTarget(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    switch (status.st_mode & S_IFMT) {
    case S_IFREG: return {};
    case S_IFLNK: return "it is a symbolic link; only a regular file is replaced";
    case S_IFCHR: return "it is a character device; only a regular file is replaced";
    case S_IFBLK: return "it is a block device; only a regular file is replaced";
    case S_IFIFO: return "it is a FIFO; only a regular file is replaced";
    case S_IFDIR: return "it is a folder; only a regular file is replaced";
    case S_IFSOCK: return "it is a socket; only a regular file is replaced";
    default: return "it is not a regular file";
    }
}

// failed_ is atomic and cannot be moved, so its value is loaded instead. The source's fd_ becomes
// -1, so its destructor neither closes nor publishes the file this object now owns.
WavFile::WavFile(WavFile&& other) noexcept
    : folder_(std::move(other.folder_))
    , single_(std::move(other.single_))
    , limit_(other.limit_)
    , base_(std::move(other.base_))
    , baseNumber_(other.baseNumber_)
    , number_(other.number_)
    , chr_(other.chr_)
    , path_(std::move(other.path_))
    , part_(std::move(other.part_))
    , fd_(std::exchange(other.fd_, -1))
    , dataBytes_(other.dataBytes_)
    , full_(other.full_)
    , failed_(other.failed_.load())
{
}

// An utterance still open is ended as cut: it is published without fsync if it has sound, or
// removed if it has none.
WavFile::~WavFile()
{
    if (fd_ >= 0)
        end(true);
}

// Only the ".part" file is removed; the final name is never touched here. After this, fd_ < 0
// makes every later write of the utterance return false.
void WavFile::fail(const char* doing, int error)
{
    std::fprintf(stderr, "libtarvw: cannot %s %s: %s; the utterance is not kept\n", doing, path_.c_str(),
                 std::strerror(error));
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ::unlink(part_.c_str());
    failed_ = true;
}

// Example: with base_ "7" and baseNumber_ 0, number 3 gives "10", and for chr 1 the path
// folder/0010-c1.wav. Numbers of five or more digits are not padded.
std::string WavFile::numberedPath(uint64_t number, int chr) const
{
    // Unsigned arithmetic: defined whatever the numbers.
    std::string digits = plus(base_, number - baseNumber_);
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), '0');
    return folder_ + "/" + digits + "-c" + std::to_string(chr) + ".wav";
}

// Number now maps to one past the larger of the folder's current highest and the name just found
// taken. The next try is therefore a new name even if the folder cannot be read. With highest
// "12", baseNumber_ becomes number - 1 and number maps to "13".
void WavFile::movePastTheFolder(uint64_t number)
{
    std::string highest = highestNumber(folder_);
    if (const std::string taken = plus(base_, number - baseNumber_); lessThan(highest, taken))
        highest = taken;
    base_ = std::move(highest);
    baseNumber_ = number - 1;
}

bool WavFile::begin(uint64_t number, int chr, int sampleRate)
{
    number_ = number;
    chr_ = chr;
    // A refused single target is turned down before any ".part" file is created.
    if (!single_.empty()) {
        if (const std::string refused = refusedTarget(single_); !refused.empty()) {
            std::fprintf(stderr, "libtarvw: will not write %s: %s; the utterance is not kept\n", single_.c_str(),
                         refused.c_str());
            failed_ = true;
            return false;
        }
    }
    // The loop retries only when a numbered ".part" name already exists, and at most maxAttempts
    // times after the first try. Any other error, or an existing ".part" beside a single target,
    // ends it with fd_ < 0.
    for (int attempt = 0;; ++attempt) {
        path_ = single_.empty() ? numberedPath(number, chr) : single_;
        part_ = path_ + ".part";
        // O_EXCL|O_NOFOLLOW: a file or link already there is never written
        // through, and is left alone.
        fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ >= 0 || errno != EEXIST || !single_.empty() || attempt == maxAttempts)
            break;
        // Another writer in the folder has this number: take a free one.
        movePastTheFolder(number);
    }
    if (fd_ < 0) {
        // errno is saved before fprintf, which may change it.
        const int error = errno;
        std::fprintf(stderr, "libtarvw: cannot create %s: %s; the utterance is not kept\n", part_.c_str(),
                     std::strerror(error));
        failed_ = true;
        return false;
    }
    // This is reset for each utterance: the limit applies to each file on its own, and a previous
    // file that hit it does not block this one.
    dataBytes_ = 0;
    full_ = false;
    unsigned char header[headerBytes] = {};
    putTag(header, "RIFF");
    // These are placeholder sizes for an empty data chunk, where 36 is the header less the 8 bytes
    // of "RIFF" and its size; end writes the real ones.
    put32(header + 4, 36);
    putTag(header + 8, "WAVE");
    putTag(header + 12, "fmt ");
    put32(header + 16, 16);
    put16(header + 20, 1); // PCM
    put16(header + 22, channels);
    put32(header + 24, static_cast<uint32_t>(sampleRate));
    // Byte rate: 22050 Hz gives 22050 * 4 = 88200 bytes a second. The block align at offset 32 is
    // the 4-byte frame.
    put32(header + 28, static_cast<uint32_t>(sampleRate) * bytesPerFrame);
    put16(header + 32, bytesPerFrame);
    put16(header + 34, 16);
    putTag(header + 36, "data");
    put32(header + 40, 0);
    if (!writeAll(fd_, header, sizeof header)) {
        fail("write", errno);
        return false;
    }
    return true;
}

bool WavFile::write(const int16_t* frames, size_t count)
{
    if (fd_ < 0 || full_)
        return false;
    // dataBytes_ never exceeds limit_, so room cannot wrap. With a 1000-byte limit, 996 bytes
    // written and 3 frames offered, only 4 bytes (one frame) are written.
    const uint64_t room = limit_ - dataBytes_;
    const uint64_t bytes = std::min<uint64_t>(uint64_t{count} * bytesPerFrame, room);
    // WAV is little-endian, as is every machine this is built for.
    if (bytes > 0 && !writeAll(fd_, frames, bytes)) {
        fail("write", errno);
        return false;
    }
    dataBytes_ += bytes;
    // A write cut short at the limit marks the file full and prints the message once for the
    // utterance. The data already written stays and is published by end.
    if (bytes < uint64_t{count} * bytesPerFrame) {
        full_ = true;
        std::fprintf(stderr, "libtarvw: %s reached the %llu-byte limit of a WAV file; the rest of the utterance is left out\n",
                     path_.c_str(), static_cast<unsigned long long>(limit_));
        return false;
    }
    return true;
}

// end patches the two header sizes, syncs unless the utterance was cut, closes the file, then
// renames ".part" to the final name. Each step that fails removes the ".part" file.
void WavFile::end(bool cut)
{
    if (fd_ < 0)
        return;
    if (cut && dataBytes_ == 0) {
        // Stopped before any sound: nothing to publish.
        ::close(fd_);
        fd_ = -1;
        ::unlink(part_.c_str());
        return;
    }
    unsigned char size[4];
    // 36 + dataBytes_ fits in 32 bits because limit_ is at most maxDataBytes; 1000 data bytes give
    // a RIFF size of 1036.
    put32(size, static_cast<uint32_t>(36 + dataBytes_));
    if (!pwriteAll(fd_, size, 4, 4))
        return fail("write the header of", errno);
    put32(size, static_cast<uint32_t>(dataBytes_));
    if (!pwriteAll(fd_, size, 4, 40))
        return fail("write the header of", errno);
    // A full disk may show only now, on a file system that allocates late.
    // Not for a cut utterance: Stop and Close wait for it, and a flush to a
    // busy disk can take tens of milliseconds.
    if (!cut && ::fsync(fd_) != 0)
        return fail("write", errno);
    // fd_ is cleared before close, so fail, a later end or the destructor never closes this
    // descriptor again, whatever close returns.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        fail("close", errno);
        return;
    }
    if (!single_.empty()) {
        // Again just before the rename: something may have been put there
        // while the utterance was spoken.
        if (const std::string refused = refusedTarget(path_); !refused.empty()) {
            std::fprintf(stderr, "libtarvw: will not write %s: %s; the utterance is not kept\n", path_.c_str(),
                         refused.c_str());
            ::unlink(part_.c_str());
            failed_ = true;
            return;
        }
        // rename replaces a regular file already at the path in one step, so a reader sees either
        // the old file or the new one, never a partial one.
        if (::rename(part_.c_str(), path_.c_str()) != 0)
            fail("rename the finished file to", errno);
        return;
    }
    // A numbered file that has appeared meanwhile is not replaced: the
    // utterance takes the next free number instead.
    for (int attempt = 0;; ++attempt) {
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting. The next name is then taken
        // past the folder's new highest, for up to maxAttempts more tries.
        if (::renameat2(AT_FDCWD, part_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0)
            return;
        if (errno != EEXIST || attempt == maxAttempts)
            return fail("rename the finished file to", errno);
        movePastTheFolder(number_);
        // number_ and chr_ are the values begin kept for this utterance.
        path_ = numberedPath(number_, chr_);
    }
}
