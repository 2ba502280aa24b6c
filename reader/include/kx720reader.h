/*
 * libKX720Reader: drives one USB card reader/encoder through 20-byte HID reports.
 *
 * Every export returns a 32-bit code (below): KX720_RC_OK, KX720_RC_NO_READER, KX720_RC_NO_REPLY,
 * KX720_RC_LOGIN_REFUSED, or KX720_RC_READER_STATUS + s (3..257) when the reader answered with status s; a few
 * exports return other values, given on their declaration. Buffers belong to the caller, have the fixed sizes
 * given, are filled in place with no terminating NUL, and are written before the reply is judged (zeros after
 * a timeout). Hexadecimal text is written upper case, read in either case; a non-hex character counts as 0.
 *
 * Exports are serialised by one process-wide lock; each opens the reader for itself. The reader is reached
 * through hidraw (Windows: the HID class driver), or through a virtual reader when KX720_VIRTUAL_READER names
 * it: a Unix socket path (Linux), or tcp:HOST:PORT (any platform).
 *
 * Which reader: the first one found, unless SelectReader (or, without a call to it, the environment variable
 * KX720_READER) names one. A reader's names:
 *   usb:PORT      the USB port it is plugged into, the same after every re-plug into that port: the kernel's
 *                 port path such as 1-1.2 (/sys/bus/usb/devices/); on Windows the device's location path
 *                 (Device Manager, Details, "Location paths"), such as PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)
 *   serial:TEXT   the serial number the reader reports, where it reports one
 *   hidraw:NODE   its node, such as hidraw:/dev/hidraw3 (Linux; not stable: the number changes on a re-plug)
 *   tcp:HOST:PORT or a Unix socket path: that virtual reader
 * While KX720_VIRTUAL_READER is set, it is the only reader besides a virtual reader chosen by name.
 */
#ifndef KX720READER_H
#define KX720READER_H

#include <stdint.h>

/* On Windows the DLL's exports use the __stdcall convention under their plain names (KX720Reader.def lists
   them); elsewhere the platform's C convention. */
#ifdef _WIN32
#define KX720_CALL __stdcall
#define KX720_VISIBLE
#else
#define KX720_CALL
#define KX720_VISIBLE __attribute__((visibility("default")))
#endif
#ifdef __cplusplus
#define KX720_EXPORT extern "C" KX720_VISIBLE
#else
#define KX720_EXPORT extern KX720_VISIBLE
#endif

/* The codes the exports return. */
enum {
    KX720_RC_OK = 0,
    /* No reader found. */
    KX720_RC_NO_READER = 1,
    /* No reply in time, or a reply to another command. */
    KX720_RC_NO_REPLY = 2,
    KX720_RC_LOGIN_REFUSED = 3,
    /* Plus s: the reader answered with status s (3 is also status 1; after a login it means the refusal). */
    KX720_RC_READER_STATUS = 2,
    /* The few exports' own codes, each given on the declarations that return it. */
    KX720_RC_NOT_MANAGER_TAG = 11, /* plus the reader's status */
    KX720_RC_BAD_SHOES_BAR_PASSWORD = 28,
    KX720_RC_LOCKER_IN_USE = 41,
    KX720_RC_NOT_A_READER_NAME = -1
};

/* Reader session */

/* mode is ignored. Returns 1 if the reader was found and greeted with a sound, 0 if not; leaves it open. */
KX720_EXPORT int32_t KX720_CALL OpenReader(int32_t mode);
/* Releases the reader; safe to call any number of times. Always returns 0. */
KX720_EXPORT int32_t KX720_CALL CloseReader(void);
/* Since 1.1: makes the reader name names (see the top of this header; NULL or "": the first reader found)
   the one every later export uses, and no other, until the next call; KX720_READER is then no longer read.
   Releases the reader in use. Returns KX720_RC_OK when that reader is present, KX720_RC_NO_READER when it is
   not (the choice stands: exports return it until the reader is plugged in), KX720_RC_NOT_A_READER_NAME for
   text of no name form (the earlier choice stands). */
KX720_EXPORT int32_t KX720_CALL SelectReader(const char* name);

/* Card login and block primitives */

/* Opens the reader and unlocks card commands: 0, 1, 2, or 3 for any refusal. Leaves the reader open on 0. */
KX720_EXPORT int32_t KX720_CALL LoginCard(void);
/* version: out, 9 bytes. Returns 0 even without a reply (bytes then zero), 1 without a reader. Leaves it open. */
KX720_EXPORT int32_t KX720_CALL GetReaderVersion(uint8_t* version);
/* data: in/out, 4 bytes. Leaves the reader open. */
KX720_EXPORT int32_t KX720_CALL InitCard(uint8_t* data);
/* block: low byte used; data: out, 4 bytes. Leaves the reader open. */
KX720_EXPORT int32_t KX720_CALL ReadBLK(int32_t block, uint8_t* data);
/* block: low byte used; data: in/out, 4 bytes (receives the block as stored). Leaves the reader open. */
KX720_EXPORT int32_t KX720_CALL WriteBLK(int32_t block, uint8_t* data);
/* trace: out, 4 bytes. */
KX720_EXPORT int32_t KX720_CALL ReadTrace(uint8_t* trace);
/* key: out, 4 bytes. */
KX720_EXPORT int32_t KX720_CALL ReadKey(uint8_t* key);
/* key: in/out, 4 bytes. */
KX720_EXPORT int32_t KX720_CALL WriteKEY(uint8_t* key);
/* card: out, 4 bytes, the tag identity in reverse reply order (the card number). */
KX720_EXPORT int32_t KX720_CALL ReadRFID(uint8_t* card);
/* card: in 4 bytes sent in buffer order; out 4 bytes in reverse reply order. */
KX720_EXPORT int32_t KX720_CALL WriteRFID(uint8_t* card);
/* id: out, 5 bytes. */
KX720_EXPORT int32_t KX720_CALL Read4100RFID(uint8_t* id);
/* id: in 5 bytes; out bytes 0..3 in reverse reply order, byte 4 unchanged. */
KX720_EXPORT int32_t KX720_CALL Write4100RFID(uint8_t* id);
/* id: out, 8 bytes. */
KX720_EXPORT int32_t KX720_CALL ReadTMID(uint8_t* id);
/* code: low byte used. Returns the reply's status byte (0..255); 0 when no reply came. */
KX720_EXPORT int32_t KX720_CALL RDSound(int32_t code);
/* data: in bytes 0..3; out byte 4 = XOR of them, byte 5 bit i = odd parity of byte i. Returns byte 4. */
KX720_EXPORT int32_t KX720_CALL DataParityCalc(uint8_t* data);

/* Card issuing and clearing */

/* card: in/out, 4 bytes, sent and received in reverse. Writes a shoe-bar password to block 13. */
KX720_EXPORT int32_t KX720_CALL SetCard(uint8_t* card);
/* card as SetCard; password: in, 2 BCD bytes, both 0 for a generated one. KX720_RC_BAD_SHOES_BAR_PASSWORD
   if a byte is above 0x99. */
KX720_EXPORT int32_t KX720_CALL SetCardWithShoesBarPwd(uint8_t* card, const uint8_t* password);
/* card as SetCard; room: in/out, 1 byte, the room-message byte. */
KX720_EXPORT int32_t KX720_CALL SetCardAndRoom(uint8_t* card, uint8_t* room);
/* card: in/out, 4 bytes, sent and received in buffer order (the hand code from GetHandId). */
KX720_EXPORT int32_t KX720_CALL SetCard2(uint8_t* card);
/* card: out, 4 bytes, the card number as ReadRFID gives it. Frees the locker block (12). */
KX720_EXPORT int32_t KX720_CALL ClearCard(uint8_t* card);
/* card: out, 4 bytes. Leaves the locker block as it was. */
KX720_EXPORT int32_t KX720_CALL ClearCard2(uint8_t* card);
/* card: out, 4 bytes. Returns KX720_RC_LOCKER_IN_USE and clears nothing while the locker block is in
   use. */
KX720_EXPORT int32_t KX720_CALL ClearCardExt(uint8_t* card);
/* locker: out, 4 bytes: up to 3 characters, then a space; four spaces when free. */
KX720_EXPORT int32_t KX720_CALL ReadLocker(uint8_t* locker);
/* password: out, 8 bytes: the decimal digits of block 13, padded with spaces. */
KX720_EXPORT int32_t KX720_CALL GetShoesBarPassword(uint8_t* password);
/* code: in/out, 2 bytes, HandData bytes 0 and 1. Returns KX720_RC_NOT_MANAGER_TAG + status on a tag that is
   not a manager tag. */
KX720_EXPORT int32_t KX720_CALL SetManagerCard(uint8_t* code);
/* code: in/out, 4 bytes, the whole HandData in reverse. Returns KX720_RC_NOT_MANAGER_TAG + status on a
   non-manager tag. */
KX720_EXPORT int32_t KX720_CALL SetManageOpenID(uint8_t* code);
/* unused is ignored. 0 if the reader is found, 1 if not; touches no card and leaves the reader open. */
KX720_EXPORT int32_t KX720_CALL ChgCustomerID(int32_t unused);

/* Hand records, room message, clock */

/* hand: out, 4 bytes, HandData in reply order (byte 2 is the room-message byte). */
KX720_EXPORT int32_t KX720_CALL GetHandId(uint8_t* hand);
/* hand: in/out, 4 bytes. */
KX720_EXPORT int32_t KX720_CALL SetHandId(uint8_t* hand);
/* type: out, 4 bytes. */
KX720_EXPORT int32_t KX720_CALL GetHandType(uint8_t* type);
/* type: in/out, 4 bytes. */
KX720_EXPORT int32_t KX720_CALL SetHandType(uint8_t* type);
/* room: out, 1 byte; 0xFF means no room message. */
KX720_EXPORT int32_t KX720_CALL GetRoomMes(uint8_t* room);
/* room: in/out, 1 byte. */
KX720_EXPORT int32_t KX720_CALL SetRoomMes(uint8_t* room);
/* Sets the room-message byte to 0xFF. */
KX720_EXPORT int32_t KX720_CALL StopRoomMes(void);
/* time: out, 6 BCD bytes YY MM DD hh mm ss of local time. 2 for a clock before 2010, else the status byte.
   Leaves the reader open. */
KX720_EXPORT int32_t KX720_CALL GetRTC(uint8_t* time);
/* unused is ignored: the reader's clock is set to the workstation's time. Returns the status byte.
   Leaves the reader open. */
KX720_EXPORT int32_t KX720_CALL SetRTC(int32_t unused);

/* Second family: hexadecimal text */

/* text: out, 8 characters, reply order. */
KX720_EXPORT int32_t KX720_CALL pbReadRFID(char* text);
/* text: out, 10 characters. */
KX720_EXPORT int32_t KX720_CALL pbRead4100RFID(char* text);
/* text: in/out, 8 characters, in text order both ways. */
KX720_EXPORT int32_t KX720_CALL pbSetCard(char* text);
/* text: in/out, 4 characters, HandData bytes 0 and 1. */
KX720_EXPORT int32_t KX720_CALL PbSetManagerCard(char* text);
/* text: in/out, 8 characters; room: in/out, 2 characters. */
KX720_EXPORT int32_t KX720_CALL pbSetCardAndRoom(char* text, char* room);
/* text: out, 8 characters, reply order. Leaves the locker block as it was. */
KX720_EXPORT int32_t KX720_CALL pbClearCard(char* text);
/* text: out, 8 characters; eight spaces unless the clear succeeded. */
KX720_EXPORT int32_t KX720_CALL pbClearCardExt(char* text);
/* text: out, 12 characters YYMMDDhhmmss of local time. Returns the status byte. */
KX720_EXPORT int32_t KX720_CALL pbGetRTC(char* text);
/* text: in, 12 characters, ignored: the reader's clock is set to the workstation's time. Leaves it open. */
KX720_EXPORT int32_t KX720_CALL pbSetRTC(const char* text);
/* text: out, 8 characters. */
KX720_EXPORT int32_t KX720_CALL pbGetHandId(char* text);
/* text: in/out, 8 characters. */
KX720_EXPORT int32_t KX720_CALL pbSetHandId(char* text);
/* text: out, 2 characters. */
KX720_EXPORT int32_t KX720_CALL pbGetRoomMes(char* text);
/* text: in/out, 2 characters. */
KX720_EXPORT int32_t KX720_CALL pbSetRoomMes(char* text);
/* Sets the room-message byte to 0xFF. */
KX720_EXPORT int32_t KX720_CALL pbStopRoomMes(void);
/* text: out, 8 characters. */
KX720_EXPORT int32_t KX720_CALL pbGetHandType(char* text);
/* text: in, 8 characters, left unchanged. */
KX720_EXPORT int32_t KX720_CALL pbSetHandType(const char* text);

#endif /* KX720READER_H */
