// SPDX-License-Identifier: GPL-3.0-or-later
// Listening on Windows through WASAPI in shared mode: a capture device
// (--listen device), or the default output by loopback (--listen desktop).
// Windows has no sound server a program can start for itself, so there is
// no --listen own here.
#include "heard_timeline.h"
#include "listen.h"
#include "utf16_win32.h"

#include <windows.h>
// The property keys below are defined in this file, not taken from a library.
#include <initguid.h>

#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

namespace probe {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Windows may take seconds to set up its audio the first time a process asks.
constexpr auto setUpBound = 8s;
// How long, after setup, the recording gets to deliver a quarter second of samples.
constexpr auto recordingStartBound = 3s;
// How long the destructor waits for the recording thread to end before leaving it behind.
constexpr auto endBound = 2s;
// Added to failure reasons for loopback: a capture device may work where the default output cannot
// be recorded.
constexpr const char* useDevice =
    "--listen device records a capture device instead (--list-devices lists them); --listen off skips listening";

// Nanoseconds on steady_clock, the clock that Heard's stamps use.
int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Holds one COM interface pointer and releases it when it goes out of scope. out and outVoid hand
// its slot to a call that creates the object.
template <typename T> class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com()
    {
        if (p_)
            p_->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** out() { return &p_; }
    void** outVoid() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

// COM for this thread, as long as it is in scope.
class ComApartment {
public:
    // Joins this thread to the multithreaded apartment. The result is kept so that only a
    // successful call is undone, and so that setUp can report a failure.
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

// The name a Windows developer looks up, and the number.
std::string hresultText(HRESULT result)
{
    struct Known {
        HRESULT result;
        const char* name;
    };
    // Names for the failures a capture setup is most likely to meet. Any other code is given by
    // its number, followed by the system's message for it.
    static const Known known[] = {
        {AUDCLNT_E_WRONG_ENDPOINT_TYPE, "AUDCLNT_E_WRONG_ENDPOINT_TYPE"},
        {AUDCLNT_E_UNSUPPORTED_FORMAT, "AUDCLNT_E_UNSUPPORTED_FORMAT"},
        {AUDCLNT_E_DEVICE_INVALIDATED, "AUDCLNT_E_DEVICE_INVALIDATED"},
        {AUDCLNT_E_DEVICE_IN_USE, "AUDCLNT_E_DEVICE_IN_USE"},
        {AUDCLNT_E_SERVICE_NOT_RUNNING, "AUDCLNT_E_SERVICE_NOT_RUNNING"},
        {AUDCLNT_E_ENDPOINT_CREATE_FAILED, "AUDCLNT_E_ENDPOINT_CREATE_FAILED"},
        {E_NOTFOUND, "E_NOTFOUND"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    };
    char number[16];
    // The code as eight upper-case hex digits, the form in which HRESULTs are written.
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
    for (const Known& k : known)
        if (k.result == result)
            return std::string(k.name) + ", " + number;
    const std::string text = text_encoding::toUtf8(text_encoding::systemMessage(static_cast<DWORD>(result)));
    // When the system has no message for the code, the number stands alone.
    return text.empty() ? std::string(number) : std::string(number) + ": " + text;
}

// A device's string property in UTF-8. It is empty when the store cannot be opened, or when the
// value is missing or not a wide string. PropVariantClear frees what GetValue allocated.
std::string stringProperty(IMMDevice* device, const PROPERTYKEY& key)
{
    Com<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, store.out())))
        return {};
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string text;
    if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
        text = text_encoding::toUtf8(value.pwszVal);
    PropVariantClear(&value);
    return text;
}

// The endpoint's id, converted and then freed with CoTaskMemFree. Empty on failure.
std::string deviceId(IMMDevice* device)
{
    LPWSTR id = nullptr;
    if (FAILED(device->GetId(&id)) || !id)
        return {};
    std::string text = text_encoding::toUtf8(id);
    CoTaskMemFree(id);
    return text;
}

// A listed capture device: its friendly name, which may be empty, and the id that GetDevice opens.
struct Device {
    std::string name, id;
};

// The enabled capture devices, and which one is the default.
HRESULT captureDevices(IMMDeviceEnumerator* devices, std::vector<Device>& found, std::string& defaultId)
{
    // Without a default capture device, defaultId is left unchanged and the list is still made.
    Com<IMMDevice> fallback;
    if (SUCCEEDED(devices->GetDefaultAudioEndpoint(eCapture, eConsole, fallback.out())))
        defaultId = deviceId(fallback.get());
    Com<IMMDeviceCollection> collection;
    HRESULT result = devices->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.out());
    if (FAILED(result))
        return result;
    UINT count = 0;
    if (FAILED(result = collection->GetCount(&count)))
        return result;
    // A device whose Item call fails is skipped instead of failing the whole list.
    for (UINT i = 0; i < count; ++i) {
        Com<IMMDevice> device;
        if (SUCCEEDED(collection->Item(i, device.out())))
            found.push_back({stringProperty(device.get(), PKEY_Device_FriendlyName), deviceId(device.get())});
    }
    return S_OK;
}

HRESULT makeEnumerator(Com<IMMDeviceEnumerator>& devices)
{
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            devices.outVoid());
}

// An ordinal comparison that ignores case, made in UTF-16 so that letters beyond ASCII fold too.
bool sameName(const std::string& a, const std::string& b)
{
    const std::wstring wa = text_encoding::fromUtf8(a), wb = text_encoding::fromUtf8(b);
    return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

// How the device hands over its frames, turned into one channel of 16 bits.
struct Format {
    // The four sample layouts that toMono reads. readFormat refuses any other.
    enum class Kind { f32, i16, i24, i32 } kind = Kind::f32;
    int channels = 0;
    int rate = 0;
    // Bytes from one frame to the next, counting all channels.
    size_t frameBytes = 0;
};

// Fills format from the mix format and tells whether toMono can read it. With
// WAVE_FORMAT_EXTENSIBLE, the tag is taken from SubFormat, but only when cbSize says the extension
// is present. The kind is chosen by container size, nBlockAlign · 8 / channels: a stereo float mix
// with nBlockAlign 8 gives 32, and so f32.
bool readFormat(const WAVEFORMATEX& mix, Format& format)
{
    WORD tag = mix.wFormatTag;
    int valid = mix.wBitsPerSample;
    if (tag == WAVE_FORMAT_EXTENSIBLE && mix.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix);
        // The sub-formats of PCM and of float differ from the tag's GUID in their first field only.
        tag = static_cast<WORD>(extensible.SubFormat.Data1);
        valid = extensible.Samples.wValidBitsPerSample ? extensible.Samples.wValidBitsPerSample : valid;
    }
    format.channels = mix.nChannels;
    format.rate = static_cast<int>(mix.nSamplesPerSec);
    format.frameBytes = mix.nBlockAlign;
    // Zero channels gives a container of 0, which matches no kind, so the format is refused
    // without dividing by zero.
    const int container = mix.nChannels ? mix.nBlockAlign * 8 / mix.nChannels : 0;
    if (tag == WAVE_FORMAT_IEEE_FLOAT && container == 32)
        format.kind = Format::Kind::f32;
    else if (tag == WAVE_FORMAT_PCM && container == 16)
        format.kind = Format::Kind::i16;
    else if (tag == WAVE_FORMAT_PCM && container == 24)
        format.kind = Format::Kind::i24;
    else if (tag == WAVE_FORMAT_PCM && container == 32)
        format.kind = Format::Kind::i32;
    else
        return false;
    (void)valid;
    // A format with zero channels or a zero rate is refused as well.
    return format.channels > 0 && format.rate > 0;
}

// The channels' mean: one sound played on every channel keeps its level.
void toMono(const BYTE* data, UINT32 frames, const Format& format, std::vector<int16_t>& out)
{
    for (UINT32 f = 0; f < frames; ++f) {
        // Frames are stepped by frameBytes and channels by sample size, so any padding after the
        // channels in a frame is skipped.
        const BYTE* frame = data + static_cast<size_t>(f) * format.frameBytes;
        double sum = 0;
        for (int c = 0; c < format.channels; ++c) {
            switch (format.kind) {
            case Format::Kind::f32: {
                float v;
                // memcpy reads the possibly unaligned bytes without breaking aliasing rules.
                std::memcpy(&v, frame + 4 * c, 4);
                sum += v;
                break;
            }
            case Format::Kind::i16: {
                int16_t v;
                std::memcpy(&v, frame + 2 * c, 2);
                // Each sample is scaled to the range −1 to 1 before summing, so every kind adds on
                // the same scale.
                sum += v / 32768.0;
                break;
            }
            case Format::Kind::i24: {
                const BYTE* at = frame + 3 * c;
                // The three little-endian bytes go into the top of a 32-bit value, so the sign
                // comes from the top byte and the i32 scale applies. Bytes 00 00 80 give −2³¹,
                // which is −1.0.
                const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 8 |
                                                       static_cast<uint32_t>(at[1]) << 16 |
                                                       static_cast<uint32_t>(at[2]) << 24);
                sum += v / 2147483648.0;
                break;
            }
            case Format::Kind::i32: {
                int32_t v;
                std::memcpy(&v, frame + 4 * c, 4);
                sum += v / 2147483648.0;
                break;
            }
            }
        }
        // The channels' mean, back on the 16-bit scale, rounded and clamped because a float mix
        // can exceed 1.0: a mean of 1.0 gives 32768, which is clamped to 32767.
        const double value = std::clamp(std::round(sum / format.channels * 32768.0), -32768.0, 32767.0);
        out.push_back(static_cast<int16_t>(value));
    }
}

// What the recording thread and the listener share: the thread may outlive
// a listener that gave up on it.
struct Shared {
    // Set by the listener's destructor and checked by the recording loop on each pass.
    std::atomic<bool> stop{false};
    // Set by the thread as its last statement, so that the destructor knows join will return
    // promptly.
    std::atomic<bool> ended{false};
    // Made by the thread after a successful setup, at the device's rate, before ready is set.
    // Stays null after a failure.
    std::unique_ptr<HeardTimeline> timeline;
};

// Keeps the default output sounding, with silence: Windows hands a loopback
// recording nothing while nothing plays, and a recording with holes has no
// clock to time the library's sound by.
class SilencePlayer {
public:
    // Failing before the render service is obtained leaves render_ null, so topUp and the
    // destructor do nothing. Recording carries on without the silence either way.
    bool start(IMMDevice* device)
    {
        WAVEFORMATEX* mix = nullptr;
        if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.outVoid())) ||
            FAILED(client_->GetMixFormat(&mix)))
            return false;
        // A 100 ms buffer in 100 ns units, in the output's own mix format so that no conversion is
        // needed.
        const HRESULT made = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1'000'000, 0, mix, nullptr);
        CoTaskMemFree(mix);
        if (FAILED(made) || FAILED(client_->GetBufferSize(&frames_)) ||
            FAILED(client_->GetService(__uuidof(IAudioRenderClient), render_.outVoid())))
            return false;
        // Filled once before Start, so the output does not begin empty.
        topUp();
        return SUCCEEDED(client_->Start());
    }
    // Fills whatever part of the buffer has been played, marked silent so no bytes are written.
    // Called on every pass of the recording loop, which keeps the 100 ms buffer from running dry.
    void topUp()
    {
        UINT32 padding = 0;
        BYTE* data = nullptr;
        if (!render_.get() || FAILED(client_->GetCurrentPadding(&padding)) || padding >= frames_)
            return;
        if (SUCCEEDED(render_->GetBuffer(frames_ - padding, &data)))
            render_->ReleaseBuffer(frames_ - padding, AUDCLNT_BUFFERFLAGS_SILENT);
    }
    ~SilencePlayer()
    {
        // render_ is only set after Initialize has succeeded, so Stop is called only on an
        // initialised client.
        if (render_.get())
            client_->Stop();
    }

private:
    Com<IAudioClient> client_;
    Com<IAudioRenderClient> render_;
    UINT32 frames_ = 0;
};

// The recording thread: sets up, says how that went (empty, or why not)
// with where it listens, then records until told to stop.
void record(const std::shared_ptr<Shared>& shared, ListenMode mode, const std::string& wanted,
            std::promise<std::pair<std::string, std::string>> ready)
{
    // Declared first, so every COM object below is released before CoUninitialize runs at the end
    // of the thread.
    const ComApartment apartment;
    std::string why, where;
    Com<IMMDeviceEnumerator> devices;
    Com<IMMDevice> device;
    Com<IAudioClient> client;
    Com<IAudioCaptureClient> capture;
    SilencePlayer silence;
    Format format;
    // Desktop mode records the default output by loopback. Every other mode that reaches this
    // thread records a capture device.
    const bool loopback = mode == ListenMode::desktop;
    // Each reason ends in "; ", so the hint added after setUp follows it.
    const auto failed = [&](const std::string& step, HRESULT result) {
        why = "not listened to: " + step + " (" + hresultText(result) + "); ";
        return false;
    };
    const auto setUp = [&]() {
        HRESULT result = apartment.result();
        if (FAILED(result))
            return failed("COM could not be set up", result);
        if (FAILED(result = makeEnumerator(devices)))
            return failed("Windows' list of sound devices could not be had", result);
        if (loopback) {
            if (FAILED(result = devices->GetDefaultAudioEndpoint(eRender, eConsole, device.out())))
                return failed("there is no default output to record", result);
            where = "the default output (" + stringProperty(device.get(), PKEY_Device_FriendlyName) + ") by loopback";
        } else if (wanted.empty()) {
            if (FAILED(result = devices->GetDefaultAudioEndpoint(eCapture, eConsole, device.out())))
                return failed("there is no default capture device", result);
            where = "the default capture device (" + stringProperty(device.get(), PKEY_Device_FriendlyName) + ")";
        } else {
            std::vector<Device> found;
            std::string defaultId;
            if (FAILED(result = captureDevices(devices.get(), found, defaultId)))
                return failed("Windows' capture devices could not be listed", result);
            // A device matches by its exact id or by its name, ignoring case. Where two devices
            // share a name, the first wins.
            const auto named = std::find_if(found.begin(), found.end(), [&](const Device& d) {
                return d.id == wanted || sameName(d.name, wanted);
            });
            if (named == found.end()) {
                why = "not listened to: there is no enabled capture device named '" + wanted + "' (";
                // Names every enabled device, giving "there are 'A', 'B'", or "there is none" when
                // the list is empty.
                for (size_t i = 0; i < found.size(); ++i)
                    why += (i ? ", '" : "there are '") + found[i].name + "'";
                why += found.empty() ? "there is none" : "";
                why += "; --list-devices lists them with their ids); --listen off skips listening";
                return false;
            }
            const std::wstring id = text_encoding::fromUtf8(named->id);
            if (FAILED(result = devices->GetDevice(id.c_str(), device.out())))
                return failed("the capture device '" + wanted + "' could not be opened", result);
            where = "the capture device " + named->name;
        }
        WAVEFORMATEX* mix = nullptr;
        if (FAILED(result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.outVoid())))
            return failed("cannot record from " + where, result);
        if (FAILED(result = client->GetMixFormat(&mix)))
            return failed("cannot record from " + where, result);
        // The format is read before Initialize, but a refusal is only reported after mix has been
        // freed.
        const bool known = readFormat(*mix, format);
        // 100 ms of buffer: read every few ms, so that each read is stamped close to when it was heard.
        result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0, 1'000'000, 0,
                                    mix, nullptr);
        CoTaskMemFree(mix);
        if (!known) {
            why = "not listened to: " + where + " records in a sample format the probe does not read; ";
            return false;
        }
        if (FAILED(result))
            return failed("cannot record from " + where, result);
        if (FAILED(result = client->GetService(__uuidof(IAudioCaptureClient), capture.outVoid())))
            return failed("cannot record from " + where, result);
        // A silence player that fails to start is ignored. The loopback may still get samples
        // while the library plays.
        if (loopback)
            silence.start(device.get());
        if (FAILED(result = client->Start()))
            return failed("cannot start recording from " + where, result);
        return true;
    };
    const bool started = setUp();
    if (started) {
        // The timeline takes the device's own rate, because toMono changes channels but not rate.
        shared->timeline = std::make_unique<HeardTimeline>(format.rate);
    } else if (why.ends_with("; ")) {
        why += loopback ? useDevice : "--list-devices lists the devices; --listen off skips listening";
    }
    // Taken before ready is set. The pointer stays valid for as long as shared lives, and this
    // thread holds a reference to it.
    HeardTimeline* timeline = shared->timeline.get();
    // The listener's start returns after this; where and why reach it through the future.
    ready.set_value({why, where});
    std::vector<int16_t> mono;
    // Each pass drains every packet, then sleeps about 2 ms, so reads are stamped close to when
    // they arrived.
    while (started && !shared->stop) {
        silence.topUp();
        mono.clear();
        UINT32 packet = 0;
        bool broken = false;
        // Every packet there is, as one read stamped when it was taken.
        while (SUCCEEDED(capture->GetNextPacketSize(&packet)) && packet > 0) {
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            if (FAILED(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) {
                broken = true;
                break;
            }
            // A silent packet's buffer is not read. Its frames still count as zero samples, so the
            // timeline keeps its clock.
            if (flags & AUDCLNT_BUFFERFLAGS_SILENT)
                mono.insert(mono.end(), frames, 0);
            else
                toMono(data, frames, format, mono);
            capture->ReleaseBuffer(frames);
        }
        // All packets from one pass become one read. An empty pass adds nothing, because append
        // skips it.
        timeline->append(mono.data(), mono.size(), nowNs());
        // A device gone mid-way: what was heard stays, and the waits for more are bounded.
        if (broken)
            break;
        std::this_thread::sleep_for(2ms);
    }
    // A failed setup never started the stream, so only a started one is stopped.
    if (started)
        client->Stop();
    shared->ended = true;
}

class WasapiListener final : public Listener {
public:
    // The thread holds a reference to shared_, so a detached thread keeps stop, ended and the
    // timeline after the listener is gone.
    WasapiListener() : shared_(std::make_shared<Shared>()) {}
    // Tells the thread to stop, then waits up to endBound for it to set ended.
    ~WasapiListener() override
    {
        shared_->stop = true;
        const auto bound = Clock::now() + endBound;
        while (!shared_->ended && Clock::now() < bound)
            std::this_thread::sleep_for(5ms);
        // A recording stuck in Windows' audio must not keep the probe from ending.
        if (shared_->ended)
            thread_.join();
        else
            thread_.detach();
    }
    WasapiListener(const WasapiListener&) = delete;
    WasapiListener& operator=(const WasapiListener&) = delete;

    bool start(ListenMode mode, const std::string& device, std::string& why)
    {
        // The thread answers through the promise once setup is done, which can take seconds the
        // first time.
        std::promise<std::pair<std::string, std::string>> ready;
        auto outcome = ready.get_future();
        thread_ = std::thread(record, shared_, mode, device, std::move(ready));
        // On timeout the thread keeps running. The listener is destroyed as the caller returns
        // nullptr, and its destructor stops the thread and then joins or detaches it.
        if (outcome.wait_for(setUpBound) != std::future_status::ready) {
            why = "not listened to: Windows' audio did not answer within " +
                  std::to_string(std::chrono::seconds(setUpBound).count()) + " s; --listen off skips listening";
            return false;
        }
        std::string failure;
        std::tie(failure, where_) = outcome.get();
        if (!failure.empty()) {
            why = failure;
            return false;
        }
        const auto bound = Clock::now() + recordingStartBound;
        while (Clock::now() < bound) {
            // A quarter second at the device's rate counts as started, for example 12000 samples
            // at 48000 Hz.
            if (shared_->timeline->size() >= static_cast<size_t>(shared_->timeline->rate() / 4))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        why = "not listened to: nothing could be recorded from " + where_ + "; " +
              (mode == ListenMode::desktop ? useDevice : "--listen off skips listening");
        return false;
    }

    // Nothing to set: the recording is of the machine's own devices, which the library plays on as
    // it is.
    std::vector<std::pair<std::string, std::string>> environment() const override { return {}; }
    std::string where() const override { return where_; }
    // Only called after a successful start, which means the timeline was made.
    Heard heardSince(int64_t fromNs) override { return shared_->timeline->since(fromNs); }
    int64_t heardUpTo() override { return shared_->timeline->upTo(); }

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::string where_;
};

} // namespace

// Own mode is refused before any thread starts.
std::unique_ptr<Listener> Listener::start(ListenMode mode, const std::string& device, std::string& why)
{
    if (mode == ListenMode::own) {
        why = "not listened to: Windows has no sound server the probe can start for itself (--listen own); "
              "--listen desktop records the default output, --listen device a capture device, --listen off skips "
              "listening";
        return nullptr;
    }
    auto listener = std::make_unique<WasapiListener>();
    if (!listener->start(mode, device, why))
        return nullptr;
    return listener;
}

// Runs on the caller's thread, with COM set up only for this call. Lists the same devices that
// device mode searches, one to a line as name, tab, id, with the default marked "* ".
bool listCaptureDevices(std::string& list, std::string& why)
{
    const ComApartment apartment;
    Com<IMMDeviceEnumerator> devices;
    HRESULT result = apartment.result();
    if (SUCCEEDED(result))
        result = makeEnumerator(devices);
    std::vector<Device> found;
    std::string defaultId;
    if (SUCCEEDED(result))
        result = captureDevices(devices.get(), found, defaultId);
    if (FAILED(result)) {
        why = "Windows' capture devices could not be listed (" + hresultText(result) + ")";
        return false;
    }
    for (const Device& device : found)
        list += (device.id == defaultId ? "* " : "  ") + device.name + "\t" + device.id + "\n";
    return true;
}

// Always empty here: no device is reported as held by a process.
std::string soundDeviceHeldBy(uint64_t) { return {}; }

} // namespace probe
