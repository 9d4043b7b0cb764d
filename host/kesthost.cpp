// kesthost: drives the editing module from a script, as an interactive host would drive it from
// its map window. It registers libKestEdit.so and libKestPlatform.so (found next to itself) into
// a registry of its own in a temporary directory and reaches the module only through that
// registry (CoCreateInstance by ProgID); it calls the platform's host-side functions directly to
// open databases, make classes, layers and the map, and to take pictures.
//
// Usage: kesthost SCRIPT
//
// A script is read line by line. Blank lines and lines starting with '#' are skipped; every other
// line is a command and its arguments separated by blanks (file names cannot hold blanks).
// Pixel positions are whole numbers in the map window, map coordinates are decimal numbers.
//
//   echo TEXT                      prints TEXT
//   folder temp | folder DIR       relative file names now resolve in a new temporary directory
//                                  (kept, so the files stay) or in DIR; the default is the
//                                  current directory
//   create FILE                    makes a new GeoPackage; FILE must not exist yet
//   open FILE                      opens an existing GeoPackage
//   close                          lets go of the database, its map, layers, tools and session
//   map W H XMIN YMIN XMAX YMAX    a map of W x H pixels showing that extent
//   layer NAME [point|multipoint|polyline|polygon]
//                                  with a shape type: a new feature class and its layer; without
//                                  one: the layer of an existing class. Layers are drawn in the
//                                  order given. Not while editing.
//   start-editing                  starts an edit session on the database with the map
//   current-layer NAME             the layer new features go into
//   snap-layer NAME                snaps to the features of that layer; loads the snap cache
//   snap-refresh                   reloads the snap cache for the map's extent
//   snap-kinds K [K ...]           the snap kinds (0 to 14) of the system snap agent; the others
//                                  are switched off
//   snap-tolerance PIXELS          the snap tolerance
//   tool PROGID [with PROGID ...]  creates a tool (and queues the inner tools after "with" in
//                                  it), activates it and puts it onto the host's undo stack
//   down X Y [BUTTON [SHIFT]]      mouse button pressed (button 1 by default)
//   up X Y [BUTTON [SHIFT]]        mouse button released (button 1 by default)
//   move X Y [BUTTON [SHIFT]]      mouse moved (no button by default)
//   click X Y [BUTTON [SHIFT]]     down and up
//   dblclick X Y                   mouse moved to X Y, then a double click
//   key CODE [SHIFT]               key pressed and released (13 Enter, 27 Esc)
//   undo | redo | undo-step | redo-step [host]
//                                  on the tool's operation stack, or with "host" on the host's
//   stop-editing save|discard      ends the edit session
//   render FILE.png                repaints the view, lets the tool redraw, writes the picture
//   expect-features LAYER N        fails unless the layer's class holds N features
//
// Exit status: 0 when every command succeeded; 1 when a call failed (its result code is printed
// in hex with the line number) or an expectation did not hold; 2 for a malformed script (an
// unknown command, a bad argument or a command that makes no sense at that point), also printed
// with its line number. The whole script is checked before anything runs. File names are only
// ever used as names of the GeoPackage and picture files: nothing is run through a shell.
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kestedit/kestedit.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/support.h"
#include "kestrt/automation.h"
#include "kestrt/boundary.h"
#include "kestrt/connection.h"
#include "kestrt/creation.h"
#include "kestrt/module.h"
#include "kestrt/object.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kest::ComPtr;

constexpr int kExitFailed = 1;
constexpr int kExitMalformed = 2;

// A script error: the exit status it leads to and what to print.
struct ScriptError {
  int status;
  std::string message;
};

[[noreturn]] void Malformed(std::string message) {
  throw ScriptError{kExitMalformed, message};
}
[[noreturn]] void Failed(std::string message) {
  throw ScriptError{kExitFailed, message};
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

// Every result code goes through here: a failure ends the script with the call's name.
HRESULT Check(HRESULT hr, const char* call) {
  if (FAILED(hr)) Failed(std::string(call) + " failed: " + Hex(hr));
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Parsing.

struct Command {
  int line = 0;
  std::string name;
  std::vector<std::string> args;
  std::string rest;  // everything after the name, for echo
};

LONG ToLong(const std::string& s, long long min, long long max, const char* what) {
  long long v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || v < min || v > max)
    Malformed(std::string("bad ") + what + " '" + s + "' (a whole number from " +
              std::to_string(min) + " to " + std::to_string(max) + ")");
  return static_cast<LONG>(v);
}

double ToDouble(const std::string& s, const char* what) {
  double v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || !std::isfinite(v))
    Malformed(std::string("bad ") + what + " '" + s + "' (a number)");
  return v;
}

constexpr long long kPixelLimit = 1000000;  // positions further out are surely typing mistakes
constexpr long long kMapSizeLimit = 10000;  // pixels a side; a picture is width x height x 4 bytes

LONG ToPixel(const std::string& s) {
  return ToLong(s, -kPixelLimit, kPixelLimit, "pixel");
}
SHORT ToShort(const std::string& s, const char* what) {
  return static_cast<SHORT>(ToLong(s, SHRT_MIN, SHRT_MAX, what));
}

std::optional<LONG> ShapeTypeOf(const std::string& s) {
  static const std::map<std::string, LONG> kTypes = {{"point", kGeometryPoint},
                                                     {"multipoint", kGeometryMultipoint},
                                                     {"polyline", kGeometryPolyline},
                                                     {"polygon", kGeometryPolygon}};
  auto it = kTypes.find(s);
  if (it == kTypes.end()) return std::nullopt;
  return it->second;
}

const char* ShapeTypeName(LONG type) {
  switch (type) {
    case kGeometryPoint:
      return "point";
    case kGeometryMultipoint:
      return "multipoint";
    case kGeometryPolyline:
      return "polyline";
    case kGeometryPolygon:
      return "polygon";
    case kGeometryText:
      return "text";
    default:
      return "other";
  }
}

// Checks the arguments of one command; the runner converts them again with the same functions.
void Validate(const Command& c) {
  const size_t n = c.args.size();
  auto count = [&](size_t min, size_t max) {
    if (n < min || n > max)
      Malformed(
          c.name + " takes " +
          (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) +
          " argument(s), " + std::to_string(n) + " given");
  };
  const std::string& name = c.name;
  if (name == "echo") return;
  if (name == "folder" || name == "create" || name == "open" || name == "render" ||
      name == "current-layer" || name == "snap-layer") {
    count(1, 1);
  } else if (name == "close" || name == "start-editing" || name == "snap-refresh") {
    count(0, 0);
  } else if (name == "map") {
    count(6, 6);
    (void)ToLong(c.args[0], 1, kMapSizeLimit, "width");
    (void)ToLong(c.args[1], 1, kMapSizeLimit, "height");
    const double x0 = ToDouble(c.args[2], "xmin"), y0 = ToDouble(c.args[3], "ymin");
    const double x1 = ToDouble(c.args[4], "xmax"), y1 = ToDouble(c.args[5], "ymax");
    if (!(x1 > x0) || !(y1 > y0)) Malformed("map: the extent needs xmax > xmin and ymax > ymin");
  } else if (name == "layer") {
    count(1, 2);
    if (n == 2 && !ShapeTypeOf(c.args[1]))
      Malformed("bad shape type '" + c.args[1] + "' (point, multipoint, polyline or polygon)");
  } else if (name == "snap-kinds") {
    count(1, 15);
    for (const std::string& a : c.args) (void)ToLong(a, 0, 14, "snap kind");
  } else if (name == "snap-tolerance") {
    count(1, 1);
    if (ToDouble(c.args[0], "tolerance") < 0) Malformed("the snap tolerance cannot be negative");
  } else if (name == "tool") {
    if (n == 0 || n == 2) Malformed("tool takes a ProgID, optionally followed by 'with' ProgIDs");
    if (n > 1 && c.args[1] != "with") Malformed("tool: expected 'with', found '" + c.args[1] + "'");
  } else if (name == "down" || name == "up" || name == "move" || name == "click") {
    count(2, 4);
    (void)ToPixel(c.args[0]);
    (void)ToPixel(c.args[1]);
    if (n > 2) (void)ToShort(c.args[2], "button");
    if (n > 3) (void)ToShort(c.args[3], "shift");
  } else if (name == "dblclick") {
    count(2, 2);
    (void)ToPixel(c.args[0]);
    (void)ToPixel(c.args[1]);
  } else if (name == "key") {
    count(1, 2);
    (void)ToShort(c.args[0], "key code");
    if (n > 1) (void)ToShort(c.args[1], "shift");
  } else if (name == "undo" || name == "redo" || name == "undo-step" || name == "redo-step") {
    count(0, 1);
    if (n == 1 && c.args[0] != "host") Malformed(name + ": expected 'host' or nothing");
  } else if (name == "stop-editing") {
    count(1, 1);
    if (c.args[0] != "save" && c.args[0] != "discard")
      Malformed("stop-editing: expected 'save' or 'discard'");
  } else if (name == "expect-features") {
    count(2, 2);
    (void)ToLong(c.args[1], 0, LONG_MAX, "feature count");
  } else {
    Malformed("unknown command '" + name + "'");
  }
}

// Reads and checks the whole script; a malformed line throws with its line number set in line.
std::vector<Command> ParseScript(std::istream& in, int* line) {
  std::vector<Command> commands;
  std::string text;
  *line = 0;
  while (std::getline(in, text)) {
    ++*line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    for (char ch : text) {
      if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') Malformed("control character");
    }
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] == '#') continue;
    Command c;
    c.line = *line;
    size_t pos = start;
    while (pos < text.size()) {
      size_t end = text.find_first_of(" \t", pos);
      if (end == std::string::npos) end = text.size();
      if (c.name.empty()) {
        c.name = text.substr(pos, end - pos);
        size_t rest = text.find_first_not_of(" \t", end);
        if (rest != std::string::npos) c.rest = text.substr(rest);
      } else {
        c.args.push_back(text.substr(pos, end - pos));
      }
      pos = text.find_first_not_of(" \t", end);
      if (pos == std::string::npos) break;
    }
    Validate(c);
    commands.push_back(std::move(c));
  }
  *line = 0;
  return commands;
}

// ---------------------------------------------------------------------------------------------
// Registry and creation.

// Runs a program (no shell) with its standard output thrown away and waits for it; its exit
// status, or -1.
int SpawnQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  (void)posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <class I>
ComPtr<I> CreateByProgId(const std::string& progid) {
  CLSID clsid{};
  const std::u16string wide = kest::Utf8ToUtf16(progid);
  HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
  if (FAILED(hr)) Malformed("'" + progid + "' is not a registered ProgID (" + Hex(hr) + ")");
  ComPtr<I> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kest::IidOfV<I>, object.put_void());
  if (hr == CLASS_E_CLASSNOTAVAILABLE) Failed(progid + " is not built yet");
  Check(hr, ("creating " + progid).c_str());
  if (!object) Failed("creating " + progid + " gave no object");
  return object;
}

std::string NameOf(IEditTool* tool) {
  kest::Bstr name;
  if (FAILED(tool->get_Name(name.put()))) return "tool";
  return name.utf8();
}

// ---------------------------------------------------------------------------------------------
// The host's sink of tool events: prints what the tool did.

kest::Module host_module;

class CEventPrinter : public IEditToolEvent, public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() noexcept { return host_module; }
  KEST_BEGIN_INTERFACE_MAP(CEventPrinter)
  KEST_INTERFACE(IEditToolEvent)
  KEST_END_INTERFACE_MAP()

  HRESULT OnSelectionChanged() override { return S_OK; }
  HRESULT OnFeatureCreated(IUnknown* feature) override {
    return kest::Boundary([&]() -> HRESULT {
      std::printf("  feature %s created in %s\n", Oid(feature).c_str(), ClassName(feature).c_str());
      return S_OK;
    });
  }
  HRESULT OnReserved() override { return S_OK; }
  HRESULT OnShapeChanged(IUnknown* feature) override {
    return kest::Boundary([&]() -> HRESULT {
      std::printf("  feature %s shape%s\n", Oid(feature).c_str(), ShapeText(feature).c_str());
      return S_OK;
    });
  }

 private:
  static std::string Oid(IUnknown* unknown) {
    auto feature = kest::QueryTo<IFeature>(unknown);
    LONG oid = -1;
    if (!feature || FAILED(feature->get_OID(&oid))) return "?";
    return std::to_string(oid);
  }
  // The vertices of the feature's shape, part by part.
  static std::string ShapeText(IUnknown* unknown) {
    auto feature = kest::QueryTo<IFeature>(unknown);
    ComPtr<IGeometry> shape;
    if (!feature || FAILED(feature->get_Shape(shape.put())) || !shape) return " none";
    std::vector<ComPtr<IPointCollection>> parts;
    if (auto whole = shape.As<IGeometryCollection>()) {
      LONG count = 0;
      if (FAILED(whole->get_GeometryCount(&count))) return " ?";
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> part;
        if (FAILED(whole->get_Geometry(i, part.put()))) return " ?";
        if (auto points = part.As<IPointCollection>()) parts.push_back(points);
      }
    } else if (auto point = shape.As<IPoint>()) {
      double x = 0, y = 0;
      if (FAILED(point->QueryCoords(&x, &y))) return " ?";
      return " " + Coords(x, y);
    }
    std::string text;
    for (const auto& part : parts) {
      LONG count = 0;
      if (FAILED(part->get_PointCount(&count))) return " ?";
      text += " [";
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IPoint> point;
        double x = 0, y = 0;
        if (FAILED(part->get_Point(i, point.put())) || !point || FAILED(point->QueryCoords(&x, &y)))
          return " ?";
        text += (i ? " " : "") + Coords(x, y);
      }
      text += "]";
    }
    return text;
  }
  static std::string Coords(double x, double y) {
    char text[64];
    std::snprintf(text, sizeof text, "(%g %g)", x, y);
    return text;
  }
  static std::string ClassName(IUnknown* unknown) {
    auto feature = kest::QueryTo<IFeature>(unknown);
    ComPtr<IFeatureClass> cls;
    if (!feature || FAILED(feature->get_Class(cls.put())) || !cls) return "?";
    auto dataset = cls.As<IDataset>();
    kest::Bstr name;
    if (!dataset || FAILED(dataset->get_Name(name.put()))) return "?";
    return name.utf8();
  }
};

// ---------------------------------------------------------------------------------------------
// The host.

struct Layer {
  std::string name;
  ComPtr<IFeatureClass> cls;
  ComPtr<ILayer> layer;
};

class Host {
 public:
  explicit Host(fs::path folder) : folder_(std::move(folder)) {}
  ~Host() { Shutdown(); }

  void Run(const Command& c);

  // Ends what is left: a session still open is stopped without saving, every cycle between the
  // host's stack and its tools is broken, every object is let go.
  void Shutdown() noexcept;

  bool Editing() {
    if (!provider_) return false;
    VARIANT_BOOL editing = 0;
    return provider_->get_IsEditing(&editing) == S_OK && editing == VARIANT_TRUE;
  }

 private:
  fs::path Resolve(const std::string& name) const {
    fs::path p(name);
    return p.is_absolute() ? p : folder_ / p;
  }
  Layer& FindLayer(const std::string& name) {
    for (Layer& l : layers_) {
      if (l.name == name) return l;
    }
    Malformed("no layer '" + name + "' (add it with 'layer')");
  }
  void NeedDatabase() {
    if (!db_) Malformed("no database: use 'create' or 'open' first");
  }
  void NeedMap() {
    if (!map_) Malformed("no map: use 'map' first");
  }
  void NeedEditing() {
    if (!Editing()) Malformed("not editing: use 'start-editing' first");
  }
  void NeedTool() {
    if (!tool_) Malformed("no tool: use 'tool' first");
  }

  void OpenDatabase(const std::string& name, bool create);
  void Close();
  void AddLayer(const Command& c);
  void StartEditing();
  void SnapKinds(const Command& c);
  void RefreshSnapCache();
  void StartTool(const Command& c);
  void DropTool();
  void Input(const Command& c);
  void UndoRedo(const Command& c);
  void Render(const std::string& name);
  void ExpectFeatures(const std::string& layer, LONG expected);

  fs::path folder_;
  fs::path db_path_;
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IMap> map_;
  std::vector<Layer> layers_;
  ComPtr<IEditProvider> provider_;
  ComPtr<ISnapAgent> agent_;
  ComPtr<IOperationStack> host_stack_;
  ComPtr<IEditTool> tool_;
  std::string tool_name_;
  ComPtr<IConnectionPoint> events_;
  ULONG_PTR cookie_ = 0;
  bool finished_ = false;  // the tool's finished state as last seen
};

void Host::Run(const Command& c) {
  const std::string& n = c.name;
  if (n == "echo") {
    std::printf("%s\n", c.rest.c_str());
  } else if (n == "folder") {
    if (c.args[0] == "temp") {
      std::string templ = (fs::temp_directory_path() / "kesthost-XXXXXX").string();
      if (!mkdtemp(templ.data())) Failed("cannot make a temporary directory");
      folder_ = templ;
    } else {
      fs::path dir = Resolve(c.args[0]);
      std::error_code ec;
      if (!fs::is_directory(dir, ec)) Malformed("no directory '" + dir.string() + "'");
      folder_ = dir;
    }
    std::printf("folder %s\n", folder_.c_str());
  } else if (n == "create" || n == "open") {
    OpenDatabase(c.args[0], n == "create");
  } else if (n == "close") {
    Close();
  } else if (n == "map") {
    NeedDatabase();
    if (map_) Malformed("there is a map already ('close' lets go of it)");
    Check(kest::platform::CreateMap(ToLong(c.args[0], 1, kMapSizeLimit, "width"),
                                    ToLong(c.args[1], 1, kMapSizeLimit, "height"),
                                    ToDouble(c.args[2], "xmin"), ToDouble(c.args[3], "ymin"),
                                    ToDouble(c.args[4], "xmax"), ToDouble(c.args[5], "ymax"),
                                    map_.put()),
          "CreateMap");
    std::printf("map %s x %s pixels over (%s %s) - (%s %s)\n", c.args[0].c_str(), c.args[1].c_str(),
                c.args[2].c_str(), c.args[3].c_str(), c.args[4].c_str(), c.args[5].c_str());
  } else if (n == "layer") {
    AddLayer(c);
  } else if (n == "start-editing") {
    StartEditing();
  } else if (n == "current-layer") {
    NeedEditing();
    Layer& l = FindLayer(c.args[0]);
    Check(provider_.As<IEditLayers>()->put_CurrentLayer(l.layer.get()),
          "IEditLayers::put_CurrentLayer");
    std::printf("current layer %s\n", l.name.c_str());
  } else if (n == "snap-layer") {
    NeedEditing();
    Layer& l = FindLayer(c.args[0]);
    Check(provider_.As<ISnapLayers>()->AddSnapLayer(l.layer.get()), "ISnapLayers::AddSnapLayer");
    RefreshSnapCache();
    std::printf("snapping to layer %s\n", l.name.c_str());
  } else if (n == "snap-refresh") {
    NeedEditing();
    RefreshSnapCache();
    std::printf("snap cache reloaded\n");
  } else if (n == "snap-kinds") {
    SnapKinds(c);
  } else if (n == "snap-tolerance") {
    NeedEditing();
    Check(provider_.As<ISnapAgents>()->put_SnapTolerance(ToDouble(c.args[0], "tolerance")),
          "ISnapAgents::put_SnapTolerance");
    std::printf("snap tolerance %s pixels\n", c.args[0].c_str());
  } else if (n == "tool") {
    StartTool(c);
  } else if (n == "down" || n == "up" || n == "move" || n == "click" || n == "dblclick" ||
             n == "key") {
    Input(c);
  } else if (n == "undo" || n == "redo" || n == "undo-step" || n == "redo-step") {
    UndoRedo(c);
  } else if (n == "stop-editing") {
    NeedEditing();
    const bool save = c.args[0] == "save";
    Check(provider_->StopEditing(save ? VARIANT_TRUE : VARIANT_FALSE),
          "IEditProvider::StopEditing");
    std::printf("editing stopped, edits %s\n", save ? "saved" : "discarded");
  } else if (n == "render") {
    Render(c.args[0]);
  } else if (n == "expect-features") {
    ExpectFeatures(c.args[0], ToLong(c.args[1], 0, LONG_MAX, "feature count"));
  }
}

void Host::OpenDatabase(const std::string& name, bool create) {
  if (db_) Malformed("a database is open already ('close' it first)");
  fs::path path = Resolve(name);
  std::error_code ec;
  if (create && fs::exists(path, ec)) Malformed("'" + path.string() + "' exists already");
  if (!create && !fs::is_regular_file(path, ec)) Malformed("no file '" + path.string() + "'");
  Check(kest::platform::OpenDatabase(
            path.c_str(), create ? kest::platform::kOpenCreate : kest::platform::kOpenExisting,
            db_.put()),
        create ? "creating the GeoPackage" : "opening the GeoPackage");
  db_path_ = path;
  if (create) {
    std::printf("created %s\n", path.c_str());
  } else {
    std::vector<std::u16string> names;
    Check(kest::platform::ListFeatureClasses(db_.get(), &names), "ListFeatureClasses");
    std::printf("opened %s (%zu feature classes)\n", path.c_str(), names.size());
  }
}

void Host::Close() {
  NeedDatabase();
  if (Editing()) Malformed("still editing: use 'stop-editing' first");
  Shutdown();
  std::printf("closed %s\n", db_path_.c_str());
}

void Host::AddLayer(const Command& c) {
  NeedDatabase();
  NeedMap();
  if (Editing()) Malformed("layers are added before 'start-editing'");
  const std::string& name = c.args[0];
  for (const Layer& l : layers_) {
    if (l.name == name) Malformed("layer '" + name + "' is there already");
  }
  Layer l;
  l.name = name;
  const std::u16string wide = kest::Utf8ToUtf16(name);
  if (c.args.size() == 2) {
    kest::platform::FeatureClassSpec spec;
    spec.name = wide;
    spec.shape_type = *ShapeTypeOf(c.args[1]);
    spec.fields.push_back({u"NAME", kFieldString, {}, false});
    Check(kest::platform::CreateFeatureClass(db_.get(), spec, l.cls.put()), "CreateFeatureClass");
  } else {
    HRESULT hr = kest::platform::OpenFeatureClass(db_.get(), wide.c_str(), l.cls.put());
    if (hr == E_INVALIDARG) Malformed("the database has no class '" + name + "'");
    Check(hr, "OpenFeatureClass");
  }
  Check(kest::platform::MakeLayer(l.cls.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr, l.layer.put()),
        "MakeLayer");
  Check(map_->AddLayer(l.layer.get(), nullptr), "IMap::AddLayer");
  LONG type = 0;
  Check(l.cls->get_ShapeType(&type), "IFeatureClass::get_ShapeType");
  std::printf("layer %s: %s %s\n", name.c_str(), c.args.size() == 2 ? "new" : "existing",
              ShapeTypeName(type));
  layers_.push_back(std::move(l));
}

void Host::StartEditing() {
  NeedDatabase();
  NeedMap();
  if (Editing()) Malformed("editing already");
  if (!provider_) {
    provider_ = CreateByProgId<IEditProvider>("KestEditor.EditProvider.1");
    Check(provider_->put_Map(map_.get()), "IEditProvider::put_Map");
  }
  if (!host_stack_) host_stack_ = CreateByProgId<IOperationStack>("KestEditor.OperationStack.1");
  Check(provider_->StartEditing(db_.get()), "IEditProvider::StartEditing");
  std::printf("editing started\n");
}

void Host::RefreshSnapCache() {
  ComPtr<IEnvelope> extent;
  Check(kest::QueryTo<IMapView>(map_.get())->get_Extent(extent.put()), "IMapView::get_Extent");
  Check(provider_.As<ISnapLayers>()->RefreshSnapCache(extent.get(), VARIANT_TRUE),
        "ISnapLayers::RefreshSnapCache");
}

void Host::SnapKinds(const Command& c) {
  NeedEditing();
  if (!agent_) agent_ = CreateByProgId<ISnapAgent>("KestEditor.SystemSnap.1");
  auto prop = agent_.As<ISystemSnapAgentProp>();
  if (!prop) Failed("the system snap agent has no snap kinds");
  bool on[15] = {};
  for (const std::string& a : c.args) on[ToLong(a, 0, 14, "snap kind")] = true;
  for (LONG kind = 0; kind < 15; ++kind) {
    Check(prop->put_SnapKindEnabled(kind, on[kind] ? VARIANT_TRUE : VARIANT_FALSE),
          "ISystemSnapAgentProp::put_SnapKindEnabled");
  }
  // Adding an agent that is listed already changes nothing.
  Check(provider_.As<ISnapAgents>()->AddAgent(agent_.get()), "ISnapAgents::AddAgent");
  std::string kinds;
  for (const std::string& a : c.args) kinds += " " + a;
  std::printf("snap kinds%s\n", kinds.c_str());
}

void Host::DropTool() {
  if (events_) {
    (void)events_->Unadvise(cookie_);
    events_ = nullptr;
  }
  tool_ = nullptr;
  tool_name_.clear();
  finished_ = false;
}

void Host::StartTool(const Command& c) {
  NeedEditing();
  DropTool();  // the old tool stays on the host's stack for undo
  ComPtr<IEditTool> tool = CreateByProgId<IEditTool>(c.args[0]);
  std::string description = NameOf(tool.get());
  if (c.args.size() > 2) {
    auto multi = tool.As<IMultiTool>();
    if (!multi) Malformed(c.args[0] + " takes no inner tools");
    for (size_t i = 2; i < c.args.size(); ++i) {
      auto inner = CreateByProgId<IEditTool>(c.args[i]);
      Check(multi->Add(inner.get(), VARIANT_FALSE), "IMultiTool::Add");
      description += (i == 2 ? " with " : ", ") + NameOf(inner.get());
    }
  }
  if (auto container = tool.As<IConnectionPointContainer>()) {
    ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(container->FindConnectionPoint(IID_IEditToolEvent, point.put())) && point) {
      auto sink = kest::MakeObject<CEventPrinter>();
      Check(point->Advise(static_cast<IEditToolEvent*>(sink.get()), &cookie_),
            "IConnectionPoint::Advise");
      events_ = point;
    }
  }
  tool_ = tool;
  tool_name_ = description;
  const HRESULT hr = Check(tool_->Activate(provider_.get()), "IEditTool::Activate");
  auto op = tool_.As<IOperation>();
  if (op) Check(host_stack_->Add(op.get()), "IOperationStack::Add");
  std::printf("tool %s%s\n", description.c_str(), hr == S_OK ? "" : " (did not start)");
}

void Host::Input(const Command& c) {
  NeedTool();
  const std::string& n = c.name;
  if (n == "key") {
    const SHORT code = ToShort(c.args[0], "key code");
    const SHORT shift = c.args.size() > 1 ? ToShort(c.args[1], "shift") : 0;
    Check(tool_->OnKeyDown(code, shift), "IEditTool::OnKeyDown");
    Check(tool_->OnKeyUp(code, shift), "IEditTool::OnKeyUp");
  } else {
    const LONG x = ToPixel(c.args[0]), y = ToPixel(c.args[1]);
    const bool pressing = n == "down" || n == "up" || n == "click";
    const SHORT button = c.args.size() > 2 ? ToShort(c.args[2], "button") : (pressing ? 1 : 0);
    const SHORT shift = c.args.size() > 3 ? ToShort(c.args[3], "shift") : 0;
    if (n == "move" || n == "dblclick")
      Check(tool_->OnMouseMove(button, shift, x, y), "IEditTool::OnMouseMove");
    if (n == "down" || n == "click")
      Check(tool_->OnMouseDown(button, shift, x, y), "IEditTool::OnMouseDown");
    if (n == "up" || n == "click")
      Check(tool_->OnMouseUp(button, shift, x, y), "IEditTool::OnMouseUp");
    if (n == "dblclick") Check(tool_->OnDblClick(), "IEditTool::OnDblClick");
  }
  VARIANT_BOOL finished = 0;
  Check(tool_->get_Finished(&finished), "IEditTool::get_Finished");
  const bool now = finished == VARIANT_TRUE;
  if (now && !finished_) std::printf("  %s finished\n", tool_name_.c_str());
  finished_ = now;
}

void Host::UndoRedo(const Command& c) {
  const bool host = !c.args.empty();
  ComPtr<IOperationStack> stack;
  if (host) {
    if (!host_stack_) Malformed("no host stack: use 'start-editing' first");
    stack = host_stack_;
  } else {
    NeedTool();
    stack = tool_.As<IOperationStack>();
    if (!stack) Malformed("the tool has no operation stack (use 'undo host')");
  }
  const std::string& n = c.name;
  HRESULT hr;
  if (n == "undo") {
    hr = Check(stack->Undo(), "IOperationStack::Undo");
  } else if (n == "redo") {
    hr = Check(stack->Redo(), "IOperationStack::Redo");
  } else if (n == "undo-step") {
    hr = Check(stack->UndoStep(), "IOperationStack::UndoStep");
  } else {
    hr = Check(stack->RedoStep(), "IOperationStack::RedoStep");
  }
  if (!host && tool_) {
    VARIANT_BOOL finished = 0;
    Check(tool_->get_Finished(&finished), "IEditTool::get_Finished");
    finished_ = finished == VARIANT_TRUE;
  }
  std::printf("%s on the %s stack%s\n", n.c_str(), host ? "host's" : "tool's",
              hr == S_OK      ? ""
              : hr == S_FALSE ? " (S_FALSE)"
                              : (" (" + Hex(hr) + ")").c_str());
}

void Host::Render(const std::string& name) {
  NeedMap();
  const fs::path path = fs::absolute(Resolve(name));
  Check(kest::QueryTo<IMapView>(map_.get())->Refresh(), "IMapView::Refresh");
  if (tool_) Check(tool_->Refresh(), "IEditTool::Refresh");
  Check(kest::platform::RenderMapToPng(map_.get(), path.c_str()), "RenderMapToPng");
  std::printf("picture %s\n", path.c_str());
}

void Host::ExpectFeatures(const std::string& name, LONG expected) {
  Layer& l = FindLayer(name);
  ComPtr<IFeatureCursor> cursor;
  Check(l.cls->Search(nullptr, cursor.put()), "IFeatureClass::Search");
  LONG count = 0;
  for (;;) {
    ComPtr<IFeature> feature;
    if (Check(cursor->NextFeature(feature.put()), "IFeatureCursor::NextFeature") != S_OK ||
        !feature)
      break;
    ++count;
  }
  if (count != expected)
    Failed("layer " + name + " holds " + std::to_string(count) + " feature(s), expected " +
           std::to_string(expected));
  std::printf("layer %s holds %d feature(s), as expected\n", name.c_str(), count);
}

void Host::Shutdown() noexcept {
  DropTool();
  if (host_stack_) (void)host_stack_->Clear();
  host_stack_ = nullptr;
  if (Editing()) (void)provider_->StopEditing(VARIANT_FALSE);
  if (agent_ && provider_) (void)provider_.As<ISnapAgents>()->RemoveAllAgents();
  agent_ = nullptr;
  provider_ = nullptr;
  layers_.clear();
  map_ = nullptr;
  db_ = nullptr;
}

// Registers the module and the platform next to this program into a registry of its own.
bool Register(const fs::path& registry) {
  char self[PATH_MAX];
  if (!realpath("/proc/self/exe", self)) return false;
  const fs::path bin = fs::path(self).parent_path();
  setenv("KEST_REGISTRY", registry.c_str(), 1);
  for (const char* library : {"libKestEdit.so", "libKestPlatform.so"}) {
    const fs::path path = bin.parent_path() / "lib" / library;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      std::fprintf(stderr, "kesthost: %s is not built next to %s\n", library, bin.c_str());
      return false;
    }
    if (SpawnQuietly({(bin / "kestreg").string(), "register", path.string()}) != 0) {
      std::fprintf(stderr, "kesthost: registering %s failed\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kesthost SCRIPT\n");
    return kExitMalformed;
  }
  const std::string script = argv[1];
  std::ifstream in(script);
  if (!in) {
    std::fprintf(stderr, "kesthost: cannot read %s\n", script.c_str());
    return kExitMalformed;
  }
  int line = 0;
  std::vector<Command> commands;
  try {
    commands = ParseScript(in, &line);
  } catch (const ScriptError& e) {
    std::fprintf(stderr, "kesthost: %s:%d: %s\n", script.c_str(), line, e.message.c_str());
    return e.status;
  }

  char dir[] = "/tmp/kesthost-registry-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("kesthost: cannot make a temporary directory");
    return kExitFailed;
  }
  int status = 0;
  if (!Register(fs::path(dir) / "registry")) {
    status = kExitFailed;
  } else {
    std::fflush(stdout);
    // The module's reports are printed with the line of the command that caused them.
    (void)kest::support::SetLogSink([&line](std::u16string_view message, LONG, LONG code) {
      const std::string where = line > 0 ? " at line " + std::to_string(line) : "";
      std::printf("  report %s%s: %s\n", Hex(code).c_str(), where.c_str(),
                  kest::Utf16ToUtf8(message).c_str());
    });
    std::error_code ec;
    Host host(fs::current_path(ec));
    try {
      for (const Command& c : commands) {
        line = c.line;
        host.Run(c);
      }
      line = 0;
      if (host.Editing())
        Failed("the script ends while editing: the edits are discarded (end it with stop-editing)");
    } catch (const ScriptError& e) {
      std::fflush(stdout);
      if (line > 0) {
        std::fprintf(stderr, "kesthost: %s:%d: %s\n", script.c_str(), line, e.message.c_str());
      } else {
        std::fprintf(stderr, "kesthost: %s: %s\n", script.c_str(), e.message.c_str());
      }
      status = e.status;
    } catch (const std::exception& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "kesthost: %s:%d: %s\n", script.c_str(), line, e.what());
      status = kExitFailed;
    }
    host.Shutdown();
    (void)kest::support::SetLogSink(nullptr);
  }
  CoFreeUnusedLibraries();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
