// What the transfer tests share: a whole program over the test BIOS, a scratch directory for PC
// files, and the data disk seen the way the Atari sees it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "crc16/crc16.h"
#include "testing/files.h"
#include "testing/test_bios.h"
#include "testing/test_program.h"
#include "transfer/layout.h"

namespace varnok::testing_support {

using Bytes = std::vector<uint8_t>;

inline int32_t ReferenceCrc(const Bytes& bytes) {
  return crc16::CrcUpdateBlock(bytes.data(), bytes.size(), 0);
}

// A number as the console prints it: sign position, digits, one blank.
inline std::string Field(long value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

// The row-10 status line of both operations, as the screen row reads.
inline std::string StatusLine(int track, int sector, int status) {
  std::string row = std::string(9, ' ') + "Track = " + Field(track);
  row.resize(28, ' ');  // the print zone: "Sector = " starts at column 29
  row += "Sector = " + Field(sector) + " Error code " + Field(status);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override { t.StartAsMenuDoes(); }
  void TearDown() override { rt::CloseAll(t.rt); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string MakeFile(const std::string& name, const Bytes& bytes) const {
    WriteFile(Path(name), bytes);
    return Path(name);
  }
  static Bytes FileBytes(const std::string& path) { return ReadFile(path); }

  // A sector of drive A: as the Atari sees it (the test BIOS stores complemented bytes).
  SectorBuffer AtariSector(int track, int sector) { return AtariView(t.bios, track, sector); }
  void PutAtariSector(int track, int sector, const SectorBuffer& atari) {
    auto& stored = t.bios.Stored(0, track, sector);
    for (int i = 0; i < 256; ++i) stored[i] = static_cast<uint8_t>(~atari[i]);
  }
  // A data disk as a write of `bytes` leaves it: data from track 1, the header last.
  void PutDataDisk(const Bytes& bytes, int32_t crc) {
    for (std::size_t k = 0; k * 256 < bytes.size(); ++k) {
      SectorBuffer s{};
      for (std::size_t i = 0; i < 256 && k * 256 + i < bytes.size(); ++i) s[i] = bytes[k * 256 + i];
      DiskPosition at = DataSectorPosition(static_cast<int32_t>(k));
      PutAtariSector(at.track, at.sector, s);
    }
    PutHeader(DecimalText(crc), DecimalText(static_cast<int32_t>(bytes.size())));
  }
  void PutHeader(const std::string& crc_field, const std::string& count_field) {
    rt::FixedText<6> crc;
    rt::FixedText<9> count;
    crc = crc_field;
    count = count_field;
    SectorBuffer header;
    EncodeHeader(header, crc, count);
    PutAtariSector(kHeaderTrack, kHeaderSector, header);
  }

  // (track, sector) of every transfer of one kind, retries included.
  std::vector<std::pair<int, int>> Transfers(disk::TestBios::Op op) const {
    std::vector<std::pair<int, int>> at;
    for (const auto& call : t.bios.Calls(op)) at.emplace_back(call.cylinder, call.sector);
    return at;
  }
  // True when every sector transfer ran with the Atari table and the system's table was back
  // in place between the accesses of two different sectors.
  ::testing::AssertionResult AtariModeOnlyAroundEachSector() const {
    using Op = disk::TestBios::Op;
    std::pair<int, int> last{-1, -1};
    bool system_table_since = false;  // the menu hands over with the mode on
    for (const auto& call : t.bios.log) {
      bool transfer = call.op == Op::kRead || call.op == Op::kWrite || call.op == Op::kVerify;
      if (!transfer) {
        if (call.params[disk::kSectorSizeCode] != 1) system_table_since = true;
        continue;
      }
      if (call.params[disk::kSectorSizeCode] != 1 || call.params[disk::kLastSector] != 18) {
        return ::testing::AssertionFailure() << "a transfer ran without the Atari table";
      }
      std::pair<int, int> here{call.cylinder, call.sector};
      if (here != last && !system_table_since) {
        return ::testing::AssertionFailure()
               << "track " << here.first << " sector " << here.second
               << " followed another sector without Atari mode switched off between them";
      }
      last = here;
      system_table_since = false;
    }
    return ::testing::AssertionSuccess();
  }

  TestProgram t;
  ScratchDir scratch_;
  std::string dir_ = scratch_.path.string();
};

}  // namespace varnok::testing_support
