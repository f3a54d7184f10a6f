// lvlink export as a user runs it: a separate process, its exit status, what
// it writes to the file, to standard output and to standard error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/export_text.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

using test_support::readFile;

using test_support::RunResult;

// Runs lvlink through the system's command interpreter (sh here, cmd under
// Windows), whose "> file" and "2> file" redirections read the same.
class LvlinkTest : public ::testing::Test {
 protected:
  // Paths inside the scratch folder in the system's own form, ready to be quoted on the lvlink
  // command line.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes the text in binary mode, so no line ends change, and returns the path the command line
  // needs.
  std::string writeDesign(const std::string& name, const std::string& json) const {
    std::ofstream(dir_ / name, std::ios::binary) << json;
    return path(name);
  }

  // Runs the lvlink built beside the tests. Its output and error are captured in out.txt and
  // err.txt of the scratch folder, so each run replaces what the previous run left there.
  RunResult lvlink(const std::string& arguments) const {
    return run(test_support::program("lvlink"), arguments);
  }

  // Takes any program path, so a test can start lvlink under another name, such as a symbolic
  // link.
  RunResult run(const std::string& program, const std::string& arguments) const {
    return test_support::run_program(program, arguments, scratch_);
  }

 private:
  // The fixture's folder, removed with everything written into it when the fixture goes.
  test_support::ScratchFolder scratch_{"lvlink-test"};
  // A reference to the scratch folder's path. It is valid because scratch_ is declared first and
  // so is built before this binds; swapping the two declarations would bind to a folder not yet
  // made.
  const fs::path& dir_ = scratch_.path();
};

// Keeps a path with spaces as one argument for the command interpreter; quotes inside the text are
// passed through unchanged.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One red quad (two triangles) in a millimetre design, its part placed once
// 2 cm along x.
const char* const kSmallDesign = R"({
  "document": {
    "name": "Plate v7",
    "appearances": [
      {"id": "red-id", "name": "Red",
       "properties": [{"type": "color", "id": "generic_diffuse", "color": [255, 0, 0]}]}
    ],
    "products": [{
      "units": "mm",
      "root": "Plate",
      "components": [
        {"name": "Plate", "area": 1, "volume": 0,
         "occurrences": [{"component": "Part", "translation": [2, 0, 0]}]},
        {"name": "Part", "area": 1, "volume": 0,
         "bodies": [{"name": "Body1", "appearance": "red-id", "faces": [{"meshes": [{
           "coordinates": [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0],
           "indices": [0, 1, 2, 0, 2, 3]}]}]}]}
      ]
    }]
  }
})";

// The exact scene for kSmallDesign. The design's lengths reach the scene ten times larger: the
// translation 2 becomes 20 and the vertex coordinate 1 becomes 10, while the head says meter_scale
// 1000. The Red appearance is written as material "red-id", and its colour 255 0 0 becomes diffuse
// 1 0 0.
const std::string kSmallScene = kMillimetreExportHead + std::string(R"lvs(group "Plate" {

 group "Plate" {
  flags 32769

  group "Part" {
   flags 32769
   transform 1 0 0 0 0 1 0 0 0 0 1 0 20 0 0 1

   group "Body1" {
    flags 1024

    group "Body1" {
     flags 65536
     object "Body1" {
      geometry "triangles" {
       "vertices" [ 0 0 0,10 0 0,10 10 0,0 10 0 ] ,
       "triangles" [ 0,1,2,0,2,3 ] ,
      }
      material "red-id" {
       #define shader 1 orv_diffuse {
        "diffuse" 1 0 0,
       }
       surface 1
      }
     }
    }
   }
  }
 }
}
)lvs");

// Compares every byte, so any change in the writer's spacing, order or numbers fails here;
// standard error must stay empty as well.
TEST_F(LvlinkTest, ExportsASmallDesignByteForByte) {
  const auto design = writeDesign("plate.json", kSmallDesign);
  const auto run = lvlink("export " + quoted(design) + " -o " + quoted(path("plate.lvs")));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(path("plate.lvs")), kSmallScene);
}

// With -o - the scene must be the whole of standard output. lvlink sends its interface listing to
// standard error in that case, so the listing cannot mix into the scene.
TEST_F(LvlinkTest, DashWritesTheSceneToStandardOutputOnly) {
  const auto design = writeDesign("plate.json", kSmallDesign);
  const auto run = lvlink("export " + quoted(design) + " -o -");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kSmallScene);
}

// The bundled example is checked by markers rather than in full, and the run must succeed before
// its file is read.
TEST_F(LvlinkTest, ExportsTheBundledExample) {
  const auto example = (fs::path(LV_SOURCE_DIR) / "examples" / "bracket.json").string();
  const auto run = lvlink("export " + quoted(example) + " -o " + quoted(path("bracket.lvs")));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string scene = readFile(path("bracket.lvs"));
  // The document group drops the version marker; the design is in millimetres;
  // every component group of an export counts as new.
  EXPECT_NE(scene.find("\ngroup \"Bracket\" {\n"), std::string::npos);
  EXPECT_NE(scene.find("\n \"meter_scale\" 1000,\n"), std::string::npos);
  // Each marker ends with its newline, so "flags 1" cannot match a longer line such as "flags
  // 1024".
  EXPECT_EQ(scene.find("flags 1\n"), std::string::npos);
  EXPECT_NE(scene.find("flags 32769\n"), std::string::npos);
  // The textured appearance brings its texture shader along.
  EXPECT_NE(scene.find("texture2_rgb"), std::string::npos);
  EXPECT_NE(scene.find("\"diffuse\" ! "), std::string::npos);
}

// Three failures, each ending with status 1 and a message on standard error: a scene in a folder
// that does not exist, a design whose host withholds a transform, and a design that opens no
// document.
TEST_F(LvlinkTest, FailedExportsShowTheAddinsMessageAndFail) {
  const auto design = writeDesign("plate.json", kSmallDesign);
  const auto unwritable = path("no-such-folder/plate.lvs");
  auto run = lvlink("export " + quoted(design) + " -o " + quoted(unwritable));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Export failed. Reason: \"could not open file: \"" + unwritable),
            std::string::npos)
      << run.err;

  std::string withheld = kSmallDesign;
  // Inserts before the last closing brace, so the withhold list becomes a top-level member beside
  // "document"; the expected message says the host then gives no transform for that occurrence.
  withheld.insert(withheld.rfind('}'), R"(, "withhold": ["transform@Part:1"])");
  run = lvlink("export " + quoted(writeDesign("withheld.json", withheld)) + " -o " +
               quoted(path("withheld.lvs")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Export failed. Reason: \"the host gave no transform of an occurrence\""),
            std::string::npos)
      << run.err;

  // An empty JSON object is read without error, since the status is 1 and not 2. The add-in then
  // finds nothing to export and opens no file dialog, so lvlink reports that nothing was exported
  // and no scene file appears.
  run = lvlink("export " + quoted(writeDesign("empty.json", "{}")) + " -o " +
               quoted(path("empty.lvs")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("nothing was exported"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(path("empty.lvs")));
}

// A quad 2 m square in a glTF file whose material's image is stored inside it.
TEST_F(LvlinkTest, ExportsAGltfDesignAndWritesItsImageBesideTheScene) {
  // Builds quad.bin. The four corners as floats take 4 × 3 × 4 = 48 bytes. The six 16-bit indices
  // take 12 bytes from offset 48. The 14-byte image follows at offset 60, for the 74 bytes the
  // buffer declares.
  std::string buffer;
  for (float v : {0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 2.f, 2.f, 0.f, 0.f, 2.f, 0.f}) {
    buffer.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  for (std::uint16_t i : {0, 1, 2, 0, 2, 3})
    buffer.append(reinterpret_cast<const char*>(&i), sizeof i);
  // An image that starts with the PNG signature and carries a short body; the written image file
  // is compared with it byte for byte.
  const std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  buffer += image;
  std::ofstream(path("quad.bin"), std::ios::binary) << buffer;
  const auto design = writeDesign("quad.gltf", R"({
    "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
    "nodes": [{"name": "Tile", "mesh": 0}],
    "meshes": [{"name": "Tile", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
    "materials": [{"name": "Glazed", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
    "textures": [{"source": 0}], "images": [{"bufferView": 2, "mimeType": "image/png"}],
    "buffers": [{"uri": "quad.bin", "byteLength": 74}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
                    {"buffer": 0, "byteOffset": 48, "byteLength": 12},
                    {"buffer": 0, "byteOffset": 60, "byteLength": 14}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                   "min": [0, 0, 0], "max": [2, 2, 0]},
                  {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}]})");
  // The scene goes into a folder of its own, so the test can see that images land beside the scene
  // and not beside the design.
  fs::create_directories(path("out"));
  const auto scene = (fs::path(path("out")) / "tile.lvs").string();
  const auto run = lvlink("export " + quoted(design) + " -o " + quoted(scene));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "no progress when standard error is not a terminal";
  const std::string written = readFile(scene);
  EXPECT_NE(written.find("group \"Tile\""), std::string::npos);
  EXPECT_NE(written.find("texture2_rgb"), std::string::npos);
  // Named after the scene, and by the scene relative to its own folder.
  const auto imageFile = fs::path(path("out")) / "tile.lvs.image0.png";
  EXPECT_EQ(readFile(imageFile), image);
  EXPECT_NE(written.find("\"tile.lvs.image0.png\""), std::string::npos) << written;

  // A failed export leaves the files beside its scene alone.
  fs::create_directories(fs::path(path("out")) / "taken.lvs");
  std::ofstream(fs::path(path("out")) / "taken.lvs.image0.png") << "kept";
  const auto failed = lvlink("export " + quoted(design) + " -o " +
                             quoted((fs::path(path("out")) / "taken.lvs").string()));
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(readFile(fs::path(path("out")) / "taken.lvs.image0.png"), "kept");
}

// Started through a symbolic link in another folder, lvlink still finds the
// add-in module beside its real executable.
TEST_F(LvlinkTest, FindsItsAddinWhenStartedThroughALink) {
  if (test_support::on_windows()) {
    GTEST_SKIP() << "symbolic links to programs are a POSIX matter";
  }
  std::error_code error;
  // The error_code form reports failure instead of throwing, so a system without symbolic links
  // skips the test rather than failing it.
  fs::create_symlink(test_support::program("lvlink"), path("linked-lvlink"), error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link: " << error.message();
  const auto design = writeDesign("plate.json", kSmallDesign);
  // The link sits in the scratch folder, away from the add-in module, so the export succeeds only
  // if lvlink looks beside its real executable.
  const auto result =
      run(path("linked-lvlink"), "export " + quoted(design) + " -o " + quoted(path("plate.lvs")));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(path("plate.lvs")), kSmallScene);
}

// Each help text must name its own command's options (said) and leave out the other command's
// (notSaid). Every help request exits 0 and prints to standard output.
TEST_F(LvlinkTest, HelpIsPerCommand) {
  const struct {
    const char* arguments;
    std::vector<const char*> said;
    std::vector<const char*> notSaid;
  } cases[] = {
      {"--help", {".gltf", ".glb", "lvlink render --help"}, {}},
      {"export --help",
       {"usage: lvlink export DESIGN -o FILE.lvs", "--deflection", ".gltf", "--up y|z",
        "FILE.lvs.image0.png", "meter_scale"},
       {"--watch", "LUMIVEX_REGISTRY", "centimetres"}},
      {"render --help",
       {"usage: lvlink render DESIGN", "lvsim install", "LUMIVEX_REGISTRY", "--watch",
        "--document NAME", "--up y|z"},
       {"-o FILE", "centimetres"}},
  };
  for (const auto& c : cases) {
    const auto result = lvlink(c.arguments);
    EXPECT_EQ(result.status, 0) << c.arguments;
    for (const char* text : c.said)
      EXPECT_NE(result.out.find(text), std::string::npos) << c.arguments << ": " << text;
    for (const char* text : c.notSaid)
      EXPECT_EQ(result.out.find(text), std::string::npos) << c.arguments << ": " << text;
  }
}

// A message may come on either stream, so each check searches output and error together. Status 2
// covers every refusal that happens before an export starts.
TEST_F(LvlinkTest, ArgumentsAndDesignFilesAreChecked) {
  const auto design = writeDesign("plate.json", kSmallDesign);
  const struct {
    std::string arguments;
    int status;
    const char* said;
  } cases[] = {
      {"--help", 0, "usage: lvlink export DESIGN -o FILE.lvs"},
      {"", 2, "usage: lvlink export"},
      {"import " + quoted(design), 2, "unknown command \"import\""},
      {"export " + quoted(design), 2, "export needs -o FILE.lvs"},
      {"export -o " + quoted(path("x.lvs")), 2, "export needs a design file"},
      {"export " + quoted(design) + " -o", 2, "-o needs a value"},
      {"export " + quoted(design) + " --quality 3 -o x", 2, "unknown option \"--quality\""},
      {"export " + quoted(design) + " -o x --deflection 2", 2,
       "--deflection needs a number above 0 and below 1"},
      {"render " + quoted(design) + " --angle", 2, "--angle needs a value"},
      {"export " + quoted(design) + " -o x --up x", 2, "--up needs y or z, not \"x\""},
      {"render " + quoted(design) + " --up", 2, "--up needs y or z"},
      // A JSON design is taken as given; the axis is for CAD files.
      {"export " + quoted(design) + " --up z -o " + quoted(path("up.lvs")), 0,
       "plate.json: the up axis is only chosen for STEP, IGES and BREP files"},
      {"export " + quoted(writeDesign("broken.gltf", "{\"asset\": ")) + " -o " +
           quoted(path("x.lvs")),
       2, "broken.gltf: not a readable glTF file"},
      {"export " + quoted(path("missing.json")) + " -o " + quoted(path("x.lvs")), 2,
       "missing.json"},
      {"export " + quoted(writeDesign("bad.json", "{\"document\": {\"nmae\": 1}}")) + " -o " +
           quoted(path("x.lvs")),
       2, "bad.json"},
      {"export " + quoted(design) + " -o " + quoted(path("x.lvs")) + " --addin " +
           quoted(path("nothing.so")),
       2, "cannot load the add-in"},
  };
  for (const auto& c : cases) {
    const auto run = lvlink(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << c.arguments << "\n"
                                                                   << run.out << run.err;
  }
  // No case may leave x.lvs behind, since each one is refused before any scene is written.
  EXPECT_FALSE(fs::exists(path("x.lvs")));
}

// What a design file holds reaches the terminal only as printable text of a
// bounded length: a 10 MB key and a name holding escape sequences.
TEST_F(LvlinkTest, MessagesEscapeControlBytesAndClipLongInputs) {
  // A key of ten million digits: the message must still name the file yet stay under 5000 bytes.
  const std::string longKey = "{\"" + std::string(10'000'000, '9') + "\": 1}";
  const std::string escapes =
      "{\"document\": {\"products\": [{\"components\": [{\"name\": \"A\\u001b[2J\"}, "
      "{\"name\": \"A\\u001b[2J\"}]}]}}";
  // Both designs are written to the same hostile.json. After the loop it holds the escape-sequence
  // design, which the last check reads again.
  for (const std::string& text : {longKey, escapes}) {
    const auto run = lvlink("export " + quoted(writeDesign("hostile.json", text)) + " -o " +
                            quoted(path("x.lvs")));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("hostile.json"), std::string::npos) << run.err.substr(0, 500);
    EXPECT_LT(run.err.size(), 5000u);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  }
  // The escape byte shows in the message as the four characters \x1b, so the name stays
  // recognisable without reaching the terminal as a control byte.
  EXPECT_NE(lvlink("export " + quoted(path("hostile.json")) + " -o x").err.find("A\\x1b[2J"),
            std::string::npos);
}

}  // namespace
