/*
 * Fakes that answer at once with results a test sets beforehand, and keep the card calls'
 * arguments for it to check afterwards. TInstalledFakeDevices owns one of each kind and points the
 * global device pointers at them, so code that goes through those globals reaches the fakes.
 * Nothing here locks: calls from another thread must have ended before the test reads the records
 * or changes the results.
 */
#pragma once
// Scriptable door-lock, member and police devices that record their calls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "doorlock/BaseDoorlockUnit.h"
#include "member/BaseMemberUnit.h"
#include "police/BasePoliceUnit.h"

namespace testsupport {

class TFakeDoorlock : public TBaseDoorlock {
public:
    // Filled by position in IssueCard, so the fields must keep the order of its parameters; two
    // swapped strings or doubles would still compile.
    struct TIssueCall {
        std::string RegisterId, BuildingCode, FloorCode, RoomNo, GuestName;
        double Stamp, Stamp2, EndTime, EndTime2;
        bool IsCopy;
    };

    void ShowOptionDialog() override {}
    // Opening and closing the port succeed even when Succeeds is false, which affects card
    // operations only.
    bool OpenPort() override { return true; }
    void Beep() override {}
    bool ClosePort() override { return true; }
    bool IssueCard(const std::string& registerId, const std::string& buildingCode, const std::string& floorCode,
                   const std::string& roomNo, const std::string& guestName, double checkInStamp, double checkInStamp2,
                   double endTime, double endTime2, bool isCopy, int64_t& cardNo) override
    {
        // Recorded before the result is decided, so failed attempts count too.
        IssueCalls.push_back({registerId, buildingCode, floorCode, roomNo, guestName, checkInStamp, checkInStamp2,
                              endTime, endTime2, isCopy});
        // On a plain failure cardNo keeps the caller's value; with GivesNumberOnFailure the call
        // returns false and still hands out CardNo, 4242 by default.
        if (Succeeds || GivesNumberOnFailure)
            cardNo = CardNo;
        return Succeeds;
    }
    bool ReadCard(int64_t& cardNo) override
    {
        if (Succeeds)
            cardNo = CardNo;
        return Succeeds;
    }
    bool EraseCard() override { return Succeeds; }

    bool Succeeds = true;
    bool GivesNumberOnFailure = false;
    int64_t CardNo = 4242;
    std::vector<TIssueCall> IssueCalls;
};

class TFakeMember : public TBaseMember {
public:
    struct TWriteCall {
        std::string CardNo, Text2, Text3, Text4;
        int32_t Channel;
    };
    struct TReadCall {
        bool Flag;
        int32_t Channel;
    };

    void ShowOptionDialog() override {}
    bool OpenPort() override { return true; }
    bool ClosePort() override { return true; }
    void Beep() override {}
    bool WriteMemberCard(const std::string& cardNo, const std::string& text2, const std::string& text3,
                         const std::string& text4, int32_t channel) override
    {
        // Failed writes are recorded as well.
        WriteCalls.push_back({cardNo, text2, text3, text4, channel});
        return Succeeds;
    }
    // Fills the card's texts also when it fails, as a device that read half a card may.
    bool ReadMemberCard(bool flag, std::string& cardNo, std::string& password, std::string& expireDate,
                        std::string& guestName, std::string& score, int32_t channel) override
    {
        ReadCalls.push_back({flag, channel});
        cardNo = "M0001";
        password = "pw&1";
        expireDate = "2030-12-31";
        guestName = GuestName;
        score = "150";
        return Succeeds;
    }

    bool Succeeds = true;
    std::string GuestName = "张三";
    std::vector<TWriteCall> WriteCalls;
    std::vector<TReadCall> ReadCalls;
};

class TFakePolice : public TBasePolice {
public:
    void ShowOptionDialog() override {}
    // Null until the test sets Guest. The caller shares ownership, so a guest it holds survives
    // the test setting another.
    std::shared_ptr<const TGuestInfo> GetGuest() override { return Guest; }
    std::shared_ptr<const TGuestInfo> Guest;
};

// A fake door-lock, member and police device, each installed as its kind's device while this lives. Make a
// TProcessWideValues before it, which puts back the devices installed before.
struct TInstalledFakeDevices {
    // The members hide the globals of the same names, hence the :: on the left. The globals point
    // into this object, so they must be put back before anything uses them after its end.
    TInstalledFakeDevices()
    {
        ::Doorlock = &Doorlock;
        ::Member = &Member;
        ::Police = &Police;
    }
    // A copy would hold fakes that the globals do not point at.
    TInstalledFakeDevices(const TInstalledFakeDevices&) = delete;
    TInstalledFakeDevices& operator=(const TInstalledFakeDevices&) = delete;

    TFakeDoorlock Doorlock;
    TFakeMember Member;
    TFakePolice Police;
};

}  // namespace testsupport
