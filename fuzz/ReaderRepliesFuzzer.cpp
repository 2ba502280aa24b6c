// The reader library's reply handling: a fake reader behind the backend table answers every report the
// library sends with bytes from the input, while the input also picks the exports called and their
// arguments. Caller buffers have exactly their documented sizes, so a write past one is caught; every
// device the library opens is closed again.
//
// Input, read front to back until it runs out: one byte picks an export, the bytes it takes for its
// arguments follow, then one reply per report it reads: a control byte (0xFF: the device is gone;
// otherwise its value modulo 21 is the reply's length, 0 meaning no reply in time) and that many bytes.
// A finished input answers every further read with no reply.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "reader/include/kx720reader.h"
#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"

namespace {

class TInput {
public:
    explicit TInput(std::string_view bytes)
        : FBytes(bytes)
    {
    }
    bool Empty() const { return FBytes.empty(); }
    uint8_t Byte()
    {
        if (FBytes.empty())
            return 0;
        const uint8_t byte = static_cast<uint8_t>(FBytes.front());
        FBytes.remove_prefix(1);
        return byte;
    }
    // An exact-size caller buffer, filled from the input (zeros once it runs out).
    template <typename T = uint8_t>
    std::unique_ptr<T[]> Buffer(std::size_t size)
    {
        auto buffer = std::make_unique<T[]>(size);
        for (std::size_t i = 0; i < size; ++i)
            buffer[i] = static_cast<T>(Byte());
        return buffer;
    }
    // Fills report with the next reply; returns the backend's read result.
    int Reply(uint8_t* report)
    {
        if (FBytes.empty())
            return 0;
        const uint8_t control = Byte();
        if (control == 0xFF)
            return -1;
        const int length = control % (kx720::ReportSize + 1);
        for (int i = 0; i < length; ++i)
            report[i] = Byte();
        return length;
    }

private:
    std::string_view FBytes;
};

TInput* Current = nullptr;
int OpenDevices = 0;
int DeviceToken;  // any non-null address serves as the open device

const kx720::ReaderBackend FuzzBackend{
    [] {
        return std::vector<kx720::HidInterface>{{"/dev/fuzz", kx720::ReaderVendorId, kx720::ReaderProductId}};
    },
    [](const std::string&) -> void* {
        ++OpenDevices;
        return &DeviceToken;
    },
    [](void*, const uint8_t*) { return true; },
    [](void*, uint8_t* report, int) { return Current->Reply(report); },
    [](void*) { --OpenDevices; },
};

using TExport = int32_t (*)(TInput&);

// Every export, with its buffers at their documented sizes.
const TExport Exports[] = {
    [](TInput& in) { return OpenReader(in.Byte()); },
    [](TInput&) { return CloseReader(); },
    [](TInput&) { return LoginCard(); },
    [](TInput& in) { return GetReaderVersion(in.Buffer(9).get()); },
    [](TInput& in) { return InitCard(in.Buffer(4).get()); },
    [](TInput& in) {
        const int32_t block = in.Byte();
        return ReadBLK(block, in.Buffer(4).get());
    },
    [](TInput& in) {
        const int32_t block = in.Byte();
        return WriteBLK(block, in.Buffer(4).get());
    },
    [](TInput& in) { return ReadTrace(in.Buffer(4).get()); },
    [](TInput& in) { return ReadKey(in.Buffer(4).get()); },
    [](TInput& in) { return WriteKEY(in.Buffer(4).get()); },
    [](TInput& in) { return ReadRFID(in.Buffer(4).get()); },
    [](TInput& in) { return WriteRFID(in.Buffer(4).get()); },
    [](TInput& in) { return Read4100RFID(in.Buffer(5).get()); },
    [](TInput& in) { return Write4100RFID(in.Buffer(5).get()); },
    [](TInput& in) { return ReadTMID(in.Buffer(8).get()); },
    [](TInput& in) { return RDSound(in.Byte()); },
    [](TInput& in) { return DataParityCalc(in.Buffer(6).get()); },
    [](TInput& in) { return SetCard(in.Buffer(4).get()); },
    [](TInput& in) {
        auto card = in.Buffer(4);
        return SetCardWithShoesBarPwd(card.get(), in.Buffer(2).get());
    },
    [](TInput& in) {
        auto card = in.Buffer(4);
        return SetCardAndRoom(card.get(), in.Buffer(1).get());
    },
    [](TInput& in) { return SetCard2(in.Buffer(4).get()); },
    [](TInput& in) { return ClearCard(in.Buffer(4).get()); },
    [](TInput& in) { return ClearCard2(in.Buffer(4).get()); },
    [](TInput& in) { return ClearCardExt(in.Buffer(4).get()); },
    [](TInput& in) { return ReadLocker(in.Buffer(4).get()); },
    [](TInput& in) { return GetShoesBarPassword(in.Buffer(8).get()); },
    [](TInput& in) { return SetManagerCard(in.Buffer(2).get()); },
    [](TInput& in) { return SetManageOpenID(in.Buffer(4).get()); },
    [](TInput& in) { return ChgCustomerID(in.Byte()); },
    [](TInput& in) { return GetHandId(in.Buffer(4).get()); },
    [](TInput& in) { return SetHandId(in.Buffer(4).get()); },
    [](TInput& in) { return GetHandType(in.Buffer(4).get()); },
    [](TInput& in) { return SetHandType(in.Buffer(4).get()); },
    [](TInput& in) { return GetRoomMes(in.Buffer(1).get()); },
    [](TInput& in) { return SetRoomMes(in.Buffer(1).get()); },
    [](TInput&) { return StopRoomMes(); },
    [](TInput& in) { return GetRTC(in.Buffer(6).get()); },
    [](TInput& in) { return SetRTC(in.Byte()); },
    [](TInput& in) { return pbReadRFID(in.Buffer<char>(8).get()); },
    [](TInput& in) { return pbRead4100RFID(in.Buffer<char>(10).get()); },
    [](TInput& in) { return pbSetCard(in.Buffer<char>(8).get()); },
    [](TInput& in) { return PbSetManagerCard(in.Buffer<char>(4).get()); },
    [](TInput& in) {
        auto text = in.Buffer<char>(8);
        return pbSetCardAndRoom(text.get(), in.Buffer<char>(2).get());
    },
    [](TInput& in) { return pbClearCard(in.Buffer<char>(8).get()); },
    [](TInput& in) { return pbClearCardExt(in.Buffer<char>(8).get()); },
    [](TInput& in) { return pbGetRTC(in.Buffer<char>(12).get()); },
    [](TInput& in) { return pbSetRTC(in.Buffer<char>(12).get()); },
    [](TInput& in) { return pbGetHandId(in.Buffer<char>(8).get()); },
    [](TInput& in) { return pbSetHandId(in.Buffer<char>(8).get()); },
    [](TInput& in) { return pbGetRoomMes(in.Buffer<char>(2).get()); },
    [](TInput& in) { return pbSetRoomMes(in.Buffer<char>(2).get()); },
    [](TInput&) { return pbStopRoomMes(); },
    [](TInput& in) { return pbGetHandType(in.Buffer<char>(8).get()); },
    [](TInput& in) { return pbSetHandType(in.Buffer<char>(8).get()); },
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kx720::InstallBackend(&FuzzBackend);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TInput input(fuzzsupport::Bytes(data, size));
    Current = &input;
    while (!input.Empty())
        Exports[input.Byte() % std::size(Exports)](input);
    CloseReader();
    Current = nullptr;
    fuzzsupport::Expect(OpenDevices == 0, "every device opened is closed again");
    return 0;
}
