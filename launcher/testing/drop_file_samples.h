#pragma once
// Small drop files of each format for the launcher's tests: the fields the launcher reads filled
// in with one caller (NIGHT OWL, handle Hooter, level 110, 45 minutes, node 3 where the format
// has one, an ANSI terminal), every other line generic.

#include <string>
#include <vector>

#include "launcher/drop_file.h"

namespace launcher::testing_samples {

using Args = std::vector<std::string>;

// Lines joined with the given line end, one after every line.
inline std::string join(const Args& lines, const std::string& end) {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// The lines with line number `line` (counted from 1, as the formats count them) replaced.
inline Args withLine(Args lines, int line, const std::string& value) {
  lines[static_cast<size_t>(line - 1)] = value;
  return lines;
}

// A DOOR.SYS of the given length: the fields the launcher reads filled in, the rest generic.
inline Args doorSys(int count) {
  Args lines;
  for (int i = 1; i <= count; ++i) {
    switch (i) {
      case 1:
        lines.push_back("COM0:");
        break;
      case 4:
        lines.push_back("3");
        break;
      case 10:
        lines.push_back("Night Owl");
        break;
      case 15:
        lines.push_back("110");
        break;
      case 18:
        lines.push_back("2700");
        break;
      case 19:
        lines.push_back("45");
        break;
      case 20:
        lines.push_back("GR");
        break;
      case 21:
        lines.push_back("24");
        break;
      case 36:
        lines.push_back("Hooter");
        break;
      default:
        lines.push_back("X");
        break;
    }
  }
  return lines;
}

// Comm type 0: the caller on the standard streams.
inline const Args kDoor32 = {"0",  "0", "38400", "Some BBS 1.0", "17", "Night Owl", "Hooter", "110",
                             "45", "1", "3"};
inline const Args kDorInfo = {"Some BBS", "Ann",   "Sysop", "COM0",       "0 BAUD,N,8,1",
                              "0",        "NIGHT", "OWL",   "Lewisville", "1",
                              "110",      "45",    "-1"};
// 45 minutes as seconds, 24 screen rows, ANSI.
inline const Args kChain = {
    "12",       "Hooter",     "Night Owl",  "X",       "30", "M", "100",      "10/14/26",
    "80",       "24",         "110",        "0",       "0",  "1", "0",        "2700",
    "/bbs/gf/", "/bbs/data/", "261222.LOG", "BBS.LOG", "KB", "0", "Some BBS", "Ann Sysop",
    "76440",    "0",          "0",          "0",       "0",  "0", "8N1"};

// The sample of a format, with the caller above.
inline Args sampleOf(DropFormat format) {
  switch (format) {
    case DropFormat::DoorSys:
      return doorSys(52);
    case DropFormat::Door32Sys:
      return kDoor32;
    case DropFormat::DorInfo:
      return kDorInfo;
    case DropFormat::ChainTxt:
      return kChain;
  }
  return {};
}

}  // namespace launcher::testing_samples
