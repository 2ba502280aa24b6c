// Card login and the single-command exports: blocks, identifiers, key, trace, version, sound.
#include "CommandSteps.h"

using namespace kx720;

namespace {

uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

int32_t LoginCard(void) {
  ExportGuard guard;
  if (!OpenAndExchange(cmdLogin, {LoginCode[0], LoginCode[1], LoginCode[2], LoginCode[3], LoginCode[4]}))
    return CloseWith(rcNoReader);
  if (ReplyReport()[1] != cmdLogin) return CloseWith(rcNoReply);
  if (ReplyReport()[2] != 0) return CloseWith(rcLoginRefused);  // whatever the status
  return rcOk;  // the reader stays open for the commands that follow
}

int32_t GetReaderVersion(uint8_t* version) {
  ExportGuard guard;
  if (!OpenAndExchange(cmdReadVersion, {0})) return rcNoReader;
  CopyReply(version, 3, 9);
  return rcOk;
}

int32_t InitCard(uint8_t* data) {
  ExportGuard guard;
  if (!OpenAndExchange(cmdInitCard, {data[0], data[1], data[2], data[3]})) return rcNoReader;
  CopyReply(data, 3, 4);
  return EchoFirst(cmdInitCard);
}

int32_t ReadBLK(int32_t block, uint8_t* data) {
  ExportGuard guard;
  if (!OpenAndExchange(cmdReadBlock, {LowByte(block)})) return rcNoReader;
  CopyReply(data, 3, 4);
  return EchoFirst(cmdReadBlock);
}

int32_t WriteBLK(int32_t block, uint8_t* data) {
  ExportGuard guard;
  if (!OpenAndExchange(cmdWriteBlock, {LowByte(block), data[0], data[1], data[2], data[3]})) return rcNoReader;
  CopyReply(data, 3, 4);
  return EchoFirst(cmdWriteBlock);
}

int32_t ReadTrace(uint8_t* trace) {
  ExportGuard guard;
  CallerBytes received = CallerBytes::Raw(trace, WordSize);
  return LoginCommand(cmdReadTrace, nullptr, &received, 3, EchoFirst);
}

int32_t ReadKey(uint8_t* key) {
  ExportGuard guard;
  CallerBytes received = CallerBytes::Raw(key, WordSize);
  return LoginCommand(cmdReadKey, nullptr, &received, 3, EchoFirst);
}

int32_t WriteKEY(uint8_t* key) {
  ExportGuard guard;
  CallerBytes keyBytes = CallerBytes::Raw(key, WordSize);
  return LoginCommand(cmdWriteKey, &keyBytes, &keyBytes, 3, EchoFirst);
}

int32_t ReadRFID(uint8_t* card) {
  ExportGuard guard;
  CallerBytes received = CallerBytes::Reversed(card, WordSize);
  return LoginCommand(cmdReadTagId, nullptr, &received, 3, EchoFirst);
}

int32_t WriteRFID(uint8_t* card) {
  ExportGuard guard;
  const CallerBytes sent = CallerBytes::Raw(card, WordSize);
  CallerBytes received = CallerBytes::Reversed(card, WordSize);
  return LoginCommand(cmdWriteTagId, &sent, &received, 3, StatusFirst);
}

int32_t Read4100RFID(uint8_t* id) {
  ExportGuard guard;
  if (!OpenAndExchange(cmdRead4100Id)) return CloseWith(rcNoReader);
  CopyReply(id, 3, 5);
  return CloseWith(EchoFirst(cmdRead4100Id));
}

int32_t Write4100RFID(uint8_t* id) {
  ExportGuard guard;
  const CallerBytes sent = CallerBytes::Raw(id, 5);
  CallerBytes received = CallerBytes::Reversed(id, WordSize);  // id[4] keeps the caller's byte
  return LoginCommand(cmdWrite4100Id, &sent, &received, 3, StatusFirst);
}

int32_t ReadTMID(uint8_t* id) {
  ExportGuard guard;
  if (!OpenAndExchange(cmdReadTmId)) return CloseWith(rcNoReader);
  CopyReply(id, 3, 8);
  return CloseWith(EchoFirst(cmdReadTmId));
}

int32_t RDSound(int32_t code) {
  ExportGuard guard;
  if (!OpenAndExchange(cmdSound, {LowByte(code)})) return CloseWith(rcNoReader);
  return CloseWith(ReplyReport()[2]);  // the echo is not tested: no reply gives 0
}

int32_t DataParityCalc(uint8_t* data) {
  uint8_t parityBits = 0;
  for (int i = 0; i < 4; ++i)
    if (__builtin_popcount(data[i]) % 2 == 1) parityBits |= static_cast<uint8_t>(1u << i);
  data[5] = parityBits;
  data[4] = static_cast<uint8_t>(data[0] ^ data[1] ^ data[2] ^ data[3]);
  return data[4];
}
