// CAD files made to hurt the kernel: a STEP entity nested 100,000
// parentheses deep and IGES entities that refer to themselves (each ends a
// process with the usual 8 MB stack by SIGSEGV), a BREP whose compounds each
// hold the previous level twice (never finishes). Each is read in the child
// process and ends in a refusal naming the file within the deadline, and
// this process lives on to read a good file afterwards.
#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "host/readers/DesignReader.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using host::readers::readDesign;
using host::readers::ReadOptions;
using host::sim::DesignError;

// One line of an IGES file: 72 columns of data, the section letter and the
// line's number in its section.
std::string igesLine(std::string data, char section, int number) {
  data.resize(72, ' ');
  char tail[16];
  std::snprintf(tail, sizeof tail, "%c%7d", section, number);
  return data + tail + "\n";
}

std::string igesField(const std::string& value) {
  return std::string(8 - std::min<std::size_t>(8, value.size()), ' ') + value;
}

// Entities that hold themselves: a subfigure definition (type 308) whose
// member is itself, placed by a subfigure instance (408), and a composite
// curve (102) made of itself. The kernel follows them until its stack ends.
std::string selfReferringIges() {
  std::string file = igesLine("hostile", 'S', 1);
  const std::string global =
      "1H,,1H;,4Htest,4Htest,4Htest,4Htest,32,38,6,308,15,4Htest,1.,2,2HMM,1,1.,"
      "15H20240101.000000,0.001,100.,4Htest,4Htest,11,0,15H20240101.000000;";
  int globalLines = 0;
  for (std::size_t at = 0; at < global.size(); at += 72) {
    file += igesLine(global.substr(at, 72), 'G', ++globalLines);
  }
  const struct {
    const char* type;
    const char* parameters;  // pointers name directory lines: 1, 3, 5
    const char* status;
  } entities[] = {{"308", "308,0,4Htest,1,1;", "00000200"},
                  {"408", "408,1,0.,0.,0.,1.;", "00000000"},
                  {"102", "102,1,5;", "00000000"}};
  int directoryLines = 0, parameterLines = 0;
  for (const auto& entity : entities) {
    const std::string type = igesField(entity.type);
    file += igesLine(type + igesField(std::to_string(++parameterLines)) + igesField("0") +
                         igesField("0") + igesField("0") + igesField("0") + igesField("0") +
                         igesField("0") + entity.status,
                     'D', ++directoryLines);
    file += igesLine(type + igesField("0") + igesField("0") + igesField("1") + igesField("0"), 'D',
                     ++directoryLines);
  }
  parameterLines = 0;
  for (const auto& entity : entities) {
    std::string data = entity.parameters;
    data.resize(64, ' ');
    file +=
        igesLine(data + igesField(std::to_string(2 * parameterLines + 1)), 'P', parameterLines + 1);
    ++parameterLines;
  }
  char terminate[64];
  std::snprintf(terminate, sizeof terminate, "S%7dG%7dD%7dP%7d", 1, globalLines, directoryLines,
                parameterLines);
  return file + igesLine(terminate, 'T', 1);
}

std::string deepStep(int depth) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','',''"
         ");"
         "\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT(''," +
         std::string(static_cast<std::size_t>(depth), '(') + "0." +
         std::string(static_cast<std::size_t>(depth), ')') + ");\nENDSEC;\nEND-ISO-10303-21;\n";
}

TEST(HostileCadFiles, AreRefusedInTimeAndThisProcessLivesOn) {
  const test_support::ScratchFolder scratch("hostile-cad");
  const fs::path& dir = scratch.path();
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  // Each level a compound holding the level below twice: written once per
  // level, 2^40 boxes once expanded.
  const std::string doubling = (dir / "doubling.brep").string();
  {
    TopoDS_Shape level = BRepPrimAPI_MakeBox(1, 1, 1).Shape();
    BRep_Builder builder;
    for (int i = 0; i < 40; ++i) {
      TopoDS_Compound compound;
      builder.MakeCompound(compound);
      builder.Add(compound, level);
      builder.Add(compound, level);
      level = compound;
    }
    ASSERT_TRUE(BRepTools::Write(level, doubling.c_str()));
  }
  EXPECT_LT(fs::file_size(doubling), 20'000u);
  const std::string files[] = {
      write("deep.step", deepStep(100'000)),
      write("self.igs", selfReferringIges()),
      doubling,
  };
  ReadOptions options;
  options.cadSeconds = 5;  // the one that never ends is stopped here
  for (const std::string& file : files) {
    const auto start = std::chrono::steady_clock::now();
    try {
      readDesign(file, options);
      ADD_FAILURE() << file << " was read";
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(file + ": ", 0), 0u) << error.what();
      std::printf("%s: refused in %.1f s: %s\n", fs::path(file).filename().string().c_str(),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  error.what());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40)) << file;
  }
  // Still here, and still reading.
  const std::string box = (dir / "box.brep").string();
  ASSERT_TRUE(BRepTools::Write(BRepPrimAPI_MakeBox(1, 2, 3).Shape(), box.c_str()));
  EXPECT_NO_THROW(readDesign(box, options));
}

}  // namespace
