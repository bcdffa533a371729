// SPDX-License-Identifier: GPL-3.0-or-later
// The binding against the recording library, loaded through dlopen as the
// tool loads it.
#include "recorder_client.h"
#include "speech_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#if defined(_WIN32)
#include "pe_imports.h"
#include "utf16_win32.h"

#include <windows.h>
#else
#include <unistd.h>
#endif

using ::testing::ElementsAre;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

#if defined(_WIN32)
long processId() { return static_cast<long>(GetCurrentProcessId()); }

// The system's own text for an error, as the binding should pass it on:
// the file it is about stands for the insert %1.
std::string systemText(DWORD code, const std::wstring& file = L"")
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text, length);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
        wide.pop_back();
    if (const auto at = wide.find(L"%1"); at != std::wstring::npos)
        wide.replace(at, 2, file);
    return text_encoding::toUtf8(wide);
}
#else
long processId() { return static_cast<long>(::getpid()); }
#endif

struct Recording {
    SpeechEngine engine;
    std::vector<std::string> messages;

    explicit Recording(const char* path)
    {
        engine.setMissingEntryHandler([this](const std::string& m) { messages.push_back(m); });
        EXPECT_TRUE(engine.load(path)) << engine.error();
    }
};

TEST(SpeechEngine, PassesEveryArgumentThroughInOrder)
{
    Recording r(RECORDER_PATH);
    RecorderClient recorder(RECORDER_PATH);
    ASSERT_TRUE(recorder.attached());
    recorder.reset();
    recorder.report(-1, 2, 1234, 2345, 3456, 4567);

    EXPECT_EQ(r.engine.Open(0x7fffffff), 1);
    EXPECT_EQ(r.engine.GetVolume(0), -1);
    EXPECT_EQ(r.engine.GetSpeed(1), 2345);
    EXPECT_EQ(r.engine.GetPitch(0), 3456);
    r.engine.SetVolume(1, 65534, 0);
    r.engine.SetSpeed(0, 32767);
    r.engine.SetPitch(1, 0);
    r.engine.Speech(1, "\x82\xa0");
    r.engine.Stop();
    r.engine.Close();

    EXPECT_THAT(recorder.calls(),
                ElementsAre("TARV_Open(2147483647)", "TARV_GetVolume(0)", "TARV_GetSpeed(1)", "TARV_GetPitch(0)",
                            "TARV_SetVolume(1, 65534, 0)", "TARV_SetSpeed(0, 32767)", "TARV_SetPitch(1, 0)",
                            "TARV_Speech(1, \"82 a0\")", "TARV_Stop()", "TARV_Close()"));
    EXPECT_TRUE(r.messages.empty());
}

// The Windows window hands its calls to the thread that loaded the library.
TEST(SpeechEngine, ARunnerMakesEachCallWhereItSaysInOrderWithItsResult)
{
    Recording r(RECORDER_PATH);
    RecorderClient recorder(RECORDER_PATH);
    ASSERT_TRUE(recorder.attached());
    recorder.reset();
    recorder.report(-1, 2, 1234, 2345, 3456, 4567);
    int made = 0;
    // Each call on a thread of its own, the caller waiting for it.
    r.engine.setCallRunner([&made](const std::function<void()>& call) {
        ++made;
        std::thread(call).join();
    });
    EXPECT_EQ(r.engine.Open(7), 1);
    EXPECT_EQ(r.engine.GetSpeed(1), 2345);
    r.engine.Speech(0, "a");
    r.engine.Close();
    r.engine.setCallRunner({});
    r.engine.Stop();

    EXPECT_EQ(made, 4);
    EXPECT_THAT(recorder.calls(),
                ElementsAre("TARV_Open(7) [not main thread]", "TARV_GetSpeed(1) [not main thread]",
                            "TARV_Speech(0, \"61\") [not main thread]", "TARV_Close() [not main thread]",
                            "TARV_Stop()"));
}

// The typed loader of tests and benchmarks fills in every entry point a
// library has, as the library's own, and names the first it lacks. Each
// library in a process of its own: on Windows both are tarvw.dll.
struct LoaderCase {
    const char* name;
    const char* path;
    const char* missing;
};
void PrintTo(const LoaderCase& c, std::ostream* out) { *out << c.path; }
class TypedLoader : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(TypedLoader, FillsWhatTheLibraryHasAndNamesTheFirstItLacks)
{
    const LoaderCase& c = GetParam();
    Recording r(c.path);
    RecorderClient recorder(c.path);
    ASSERT_TRUE(recorder.attached());
    tarvw::Functions tarv;
    const char* missing = tarv.load([&](const char* name) { return recorder.symbol(name); });
    EXPECT_STREQ(missing, c.missing);
    EXPECT_EQ(tarv.SetPitch == nullptr, c.missing != nullptr);
    ASSERT_NE(tarv.SetSpeed, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(tarv.GetNotifyStatus), recorder.symbol("TARV_GetNotifyStatus"));
    recorder.reset();
    tarv.SetSpeed(1, 77);
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_SetSpeed(1, 77)"));
}

INSTANTIATE_TEST_SUITE_P(Recorders, TypedLoader,
                         ::testing::Values(LoaderCase{"Whole", RECORDER_PATH, nullptr},
                                           LoaderCase{"WithoutSetPitch", RECORDER_WITHOUT_SETPITCH_PATH,
                                                      "TARV_SetPitch"}),
                         [](const auto& test) { return std::string(test.param.name); });

// The names a 32-bit Windows compiler exports, as mingw and MSVC write
// them: the size is what the call pushes, a pointer 4 bytes on any build.
TEST(EntryTable, DecoratedNamesCarryTheStackBytesOfTheParameters)
{
    const std::map<std::string, std::string> mingw = {
        {"TARV_Open", "TARV_Open@4"},           {"TARV_GetVolume", "TARV_GetVolume@4"},
        {"TARV_GetSpeed", "TARV_GetSpeed@4"},   {"TARV_GetPitch", "TARV_GetPitch@4"},
        {"TARV_SetVolume", "TARV_SetVolume@12"}, {"TARV_SetSpeed", "TARV_SetSpeed@8"},
        {"TARV_SetPitch", "TARV_SetPitch@8"},   {"TARV_Speech", "TARV_Speech@8"},
        {"TARV_Stop", "TARV_Stop@0"},           {"TARV_Close", "TARV_Close@0"},
        {"TARV_GetNotifyStatus", "TARV_GetNotifyStatus@0"},
    };
    ASSERT_EQ(std::size(tarvw::entryPoints), mingw.size());
    for (const tarvw::EntryPoint& entry : tarvw::entryPoints) {
        const auto names = tarvw::decoratedNames(entry.name, entry.stackBytes);
        EXPECT_EQ(names[1], mingw.at(entry.name));
        EXPECT_EQ(names[0], "_" + mingw.at(entry.name));
        EXPECT_EQ(tarvw::entryPoint(entry.name), &entry);
    }
    EXPECT_EQ(tarvw::entryPoint("TARV_Nothing"), nullptr);
}

#if defined(_WIN32)
// A DLL's import table is read from a file that may be anything: a real
// DLL's imports, and for every way the table can point wrong, a reason
// instead of a read outside the bytes.
TEST(PeImports, ReadsTheImportsAndRefusesTablesThatPointOutside)
{
    std::ifstream in(std::filesystem::path(text_encoding::fromUtf8(RECORDER_PATH)), std::ios::binary);
    const std::string dll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string problem;
    const auto imports = peImports(dll, problem);
    ASSERT_TRUE(imports) << problem;
    EXPECT_THAT(*imports, ::testing::Contains(::testing::StrCaseEq("kernel32.dll")));
#if defined(A_32_BIT_DLL)
    // A 32-bit DLL's headers are laid out otherwise.
    std::ifstream in32(std::filesystem::path(text_encoding::fromUtf8(A_32_BIT_DLL)), std::ios::binary);
    const std::string dll32((std::istreambuf_iterator<char>(in32)), std::istreambuf_iterator<char>());
    const auto imports32 = peImports(dll32, problem);
    ASSERT_TRUE(imports32) << problem;
    EXPECT_THAT(*imports32, ::testing::Contains(::testing::StrCaseEq("kernel32.dll")));
#endif

    const auto at = [&](size_t offset) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(dll[offset + static_cast<size_t>(i)]);
        return value;
    };
    const auto with = [&](size_t offset, uint32_t value) {
        std::string changed = dll;
        for (size_t i = 0; i < 4; ++i)
            changed[offset + i] = static_cast<char>(value >> (8 * i));
        return changed;
    };
    const size_t pe = at(0x3c);
    const size_t optional = pe + 24;
    const size_t imported = optional + (dll[optional] == 0x0b && dll[optional + 1] == 0x02 ? 112 : 96) + 8;
    struct Case {
        const char* name;
        std::string bytes;
        const char* problem;
    };
    const Case cases[] = {
        {"empty", "", "no MZ header"},
        {"not MZ", "ZM" + dll.substr(2), "no MZ header"},
        {"PE header beyond the end", with(0x3c, 0xFFFFFFF0), "no PE header"},
        {"cut in the headers", dll.substr(0, optional + 40), "cut short"},
        {"import table beyond every section", with(imported, 0x7FFFFFF0), "points outside the file"},
        {"cut before the import table", dll.substr(0, 1024), "cut short"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(peImports(c.bytes, why)) << c.name;
        EXPECT_THAT(why, HasSubstr(c.problem)) << c.name;
    }
    // Cut anywhere, it is read or refused, never read beyond.
    for (size_t length = 0; length < dll.size(); length += length < 1024 ? 1 : dll.size() / 499) {
        std::string why;
        if (!peImports(std::string_view(dll).substr(0, length), why)) {
            EXPECT_FALSE(why.empty()) << length;
        }
    }
}
#endif

// A library may lack what the tool never calls, and what it lacks is told
// once, on the first call, while every other call still goes through.
TEST(SpeechEngine, MissingEntryPointIsToldOnceAndSkipped)
{
    Recording r(RECORDER_WITHOUT_SETPITCH_PATH);
    RecorderClient recorder(RECORDER_WITHOUT_SETPITCH_PATH);
    ASSERT_TRUE(recorder.attached());
    recorder.reset();

    r.engine.SetSpeed(0, 5);
    EXPECT_TRUE(r.messages.empty()) << "nothing is looked up before it is needed";

    EXPECT_EQ(r.engine.SetPitch(0, 100), 0);
    EXPECT_EQ(r.engine.SetPitch(1, 200), 0);
    r.engine.SetSpeed(1, 6);

    ASSERT_EQ(r.messages.size(), 1U);
    EXPECT_EQ(r.messages[0], "TARV_SetPitch: no such entry point in " RECORDER_WITHOUT_SETPITCH_PATH);
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_SetSpeed(0, 5)", "TARV_SetSpeed(1, 6)"));
}

TEST(SpeechEngine, LibraryFoundOnTheSearchPathByNameAlone)
{
    // ctest puts the recorder's folder on LD_LIBRARY_PATH; the test program
    // itself has no RUNPATH to it. On Windows the recorder lies beside the
    // test program, where the system looks first.
    SpeechEngine engine;
    ASSERT_TRUE(engine.load()) << engine.error();
    RecorderClient recorder;
    ASSERT_TRUE(recorder.attach());
    recorder.reset();
    engine.Stop();
    EXPECT_THAT(recorder.calls(), ElementsAre("TARV_Stop()"));
}

class LoadFailure : public ::testing::Test {
protected:
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("tarvw-binding-" + std::to_string(processId()));
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
};

#if defined(_WIN32)
const char* const nowhere = "tarvw-nowhere.dll";
#else
const char* const nowhere = "libtarvw-nowhere.so";
#endif

TEST_F(LoadFailure, MissingLibraryNamesItAndTheLoadersReason)
{
    SpeechEngine engine;
    EXPECT_FALSE(engine.load(nowhere));
#if defined(_WIN32)
    EXPECT_THAT(engine.error(), StartsWith(std::string(nowhere) + ": " + systemText(ERROR_MOD_NOT_FOUND) + " "));
    // Where it was looked for, what to do, and which build a 32-bit DLL needs.
    EXPECT_THAT(engine.error(), HasSubstr("this program's folder ("));
    EXPECT_THAT(engine.error(), HasSubstr("Windows' system folders, never in the current folder"));
    EXPECT_THAT(engine.error(), HasSubstr("--library PATH (the DLL itself"));
    EXPECT_THAT(engine.error(), HasSubstr("A 32-bit DLL needs the programs of the -win32 zip."));
#else
    EXPECT_EQ(engine.error(), "libtarvw-nowhere.so: cannot open shared object file: No such file or directory");
#endif
}

#if defined(_WIN32)
// --library names a file; what the user gave instead is said as such.
TEST_F(LoadFailure, LibraryPathThatNamesNoDll)
{
    std::filesystem::create_directories(folder / "a folder");
    const struct {
        std::filesystem::path path;
        const char* told;
    } cases[] = {
        {folder / "none.dll", "There is no such file: --library PATH names the DLL file itself"},
        {folder / "a folder", "It is a folder: --library PATH names the DLL file itself, not its folder."},
    };
    for (const auto& c : cases) {
        SpeechEngine engine;
        EXPECT_FALSE(engine.load(c.path.string()));
        EXPECT_THAT(engine.error(), StartsWith(c.path.string() + ": ")) << c.path;
        EXPECT_THAT(engine.error(), HasSubstr(c.told)) << c.path;
    }
}
#endif

TEST_F(LoadFailure, FileThatIsNotALibrary)
{
    const auto path = (folder / SpeechEngine::libraryName).string();
    std::ofstream(path) << "this is a text file of some length, and certainly not a shared object: " << std::string(200, 'x') << "\n";
    SpeechEngine engine;
    EXPECT_FALSE(engine.load(path));
    EXPECT_THAT(engine.error(), StartsWith(path + ": "));
#if defined(_WIN32)
    // Windows' text for it has an insert for the file's name, which must
    // not reach the user as "%1".
    EXPECT_EQ(engine.error(), path + ": " + systemText(ERROR_BAD_EXE_FORMAT, L"tarvw.dll"));
    EXPECT_THAT(engine.error(), Not(HasSubstr("%")));
#else
    EXPECT_THAT(engine.error(), AnyOf(HasSubstr("invalid ELF header"), HasSubstr("file too short")));
#endif
}

#if !defined(_WIN32)
// The loader calls such a file missing ("No such file or directory").
TEST_F(LoadFailure, ALibraryBuiltForAnotherMachineSaysWhich)
{
    const auto path = (folder / SpeechEngine::libraryName).string();
    std::filesystem::copy_file(RECORDER_PATH, path);
    // e_machine, at byte 18: ARM64's 183, or on ARM64 x86-64's 62.
#if defined(__aarch64__)
    constexpr bool onArm64 = true;
#else
    constexpr bool onArm64 = false;
#endif
    const unsigned char other[2] = {static_cast<unsigned char>(onArm64 ? 62 : 183), 0};
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(18);
        file.write(reinterpret_cast<const char*>(other), sizeof other);
    }
    SpeechEngine engine;
    EXPECT_FALSE(engine.load(path));
    EXPECT_THAT(engine.error(), StartsWith(path + ": built for "));
    EXPECT_THAT(engine.error(), HasSubstr(onArm64 ? "built for x86-64, not for this ARM64 (aarch64) machine"
                                                  : "built for ARM64 (aarch64), not for this "));
    EXPECT_THAT(engine.error(), Not(HasSubstr("No such file")));
}
#endif

#if defined(A_32_BIT_DLL)
// The commonest reason a real tarvw.dll will not load into the 64-bit tool.
TEST_F(LoadFailure, A32BitLibrarySaysWhichBuildToTake)
{
    const auto path = (folder / "tarvw.dll").string();
    std::filesystem::copy_file(A_32_BIT_DLL, path);
    SpeechEngine engine;
    EXPECT_FALSE(engine.load(path));
    EXPECT_THAT(engine.error(), StartsWith(path + ": "));
    EXPECT_THAT(engine.error(), HasSubstr("It is a 32-bit library and this program is 64-bit"));
    EXPECT_THAT(engine.error(), HasSubstr("-win32 zip"));
}
#endif

TEST_F(LoadFailure, CallsOnAnUnloadedLibraryDoNothing)
{
    SpeechEngine engine;
    std::vector<std::string> messages;
    engine.setMissingEntryHandler([&](const std::string& m) { messages.push_back(m); });
    ASSERT_FALSE(engine.load(nowhere));
    EXPECT_EQ(engine.GetSpeed(0), 0);
    engine.Speech(0, "");
    engine.Close();
    EXPECT_EQ(messages.size(), 3U);
    EXPECT_THAT(messages.front(), StartsWith("TARV_GetSpeed: "));
}

} // namespace
