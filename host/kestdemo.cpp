// kestdemo: registers libKestEdit.so into a registry of its own (a temporary directory), lists
// the module's sixteen classes with ProgID and CLSID, creates each class that is built by ProgID
// and prints the module interfaces it answers. Then it draws a small sample map from a GeoPackage
// made on the fly and writes its picture to a PNG file whose path it prints.
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kestedit/ids.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/automation.h"
#include "kestrt/connection.h"
#include "kestrt/creation.h"

// The run goes from main to two independent jobs that share one registry, chosen through the
// KEST_REGISTRY variable that this process and the programs it spawns both have. First the edit
// module is registered by a child process, and Describe turns each class into a line of text. Then
// the platform library is registered the same way, and WriteSampleMap builds shapes through
// SampleShape and NewPlatformObject, stores them in a database and renders the map. The second job
// starts only when registering the edit module succeeded. Helpers report failure by a false, null
// or text result, and main turns that into messages and the exit status.
extern char** environ;

namespace {

struct ClassName {
  const char* name;
  const CLSID* clsid;
};

// The listing follows this order and numbers the rows from 1. The loop and the final total take
// their bounds from the array, so a new row needs no other change here.
const ClassName kClasses[] = {
    {"EditProvider", &CLSID_EditProvider},
    {"OperationStack", &CLSID_OperationStack},
    {"LineTool", &CLSID_LineTool},
    {"ArcTool", &CLSID_ArcTool},
    {"EnvelopeTool", &CLSID_EnvelopeTool},
    {"ModifyGeometryTool", &CLSID_ModifyGeometryTool},
    {"CreateFeatureTool", &CLSID_CreateFeatureTool},
    {"ModifyFeatureTool", &CLSID_ModifyFeatureTool},
    {"SelectFeatureTool", &CLSID_SelectFeatureTool},
    {"ActionCursors", &CLSID_ActionCursors},
    {"DrawSymbols", &CLSID_DrawSymbols},
    {"BuildByPointTool", &CLSID_BuildByPointTool},
    {"AggregateTool", &CLSID_AggregateTool},
    {"SnapCache", &CLSID_SnapCache},
    {"SystemSnap", &CLSID_SystemSnap},
    {"TopoEditTool", &CLSID_TopoEditTool},
};

struct InterfaceName {
  const char* name;
  const IID* iid;
};

// Describe asks for these in order, so the order here is the order of the names in each printed
// line.
const InterfaceName kInterfaces[] = {
    {"IEditProvider", &IID_IEditProvider},
    {"IEditLayers", &IID_IEditLayers},
    {"ISnapAgents", &IID_ISnapAgents},
    {"ISnapLayers", &IID_ISnapLayers},
    {"IOperation", &IID_IOperation},
    {"IOperationStack", &IID_IOperationStack},
    {"IEditTool", &IID_IEditTool},
    {"IMultiTool", &IID_IMultiTool},
    {"ITopoEditTool", &IID_ITopoEditTool},
    {"IActionCursors", &IID_IActionCursors},
    {"IDrawSymbols", &IID_IDrawSymbols},
    {"ISnapCache", &IID_ISnapCache},
    {"ISnapAgent", &IID_ISnapAgent},
    {"ISnapAgent2", &IID_ISnapAgent2},
    {"ISystemSnapAgent", &IID_ISystemSnapAgent},
    {"ISnapAgentProp", &IID_ISnapAgentProp},
    {"ISystemSnapAgentProp", &IID_ISystemSnapAgentProp},
    {"IEditToolEvent", &IID_IEditToolEvent},
    {"IConnectionPointContainer", &IID_IConnectionPointContainer},
};

// Runs a program with arguments (no shell) and waits for it; its exit status, or -1.
int Spawn(const std::vector<std::string>& args) {
  // The pointers refer into the strings of args, so they hold only while args lives and is
  // unchanged. The const_cast serves the signature of posix_spawn, which does not write to the
  // strings.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn finds the end of the argument list by this null entry.
  argv.push_back(nullptr);
  pid_t pid;
  // No search along PATH takes place, so the first argument must be a path to the program. Passing
  // environ hands the child the current variables, including a KEST_REGISTRY set earlier with
  // setenv.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child that exits with 3 gives 3; one ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The answer of one class created by ProgID: the interfaces it answers, or why it was not made.
std::string Describe(const std::u16string& progid, bool* created) {
  *created = false;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progid.c_str(), &clsid);
  if (FAILED(hr)) return "not registered";
  kest::ComPtr<IUnknown> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void());
  // This code is itself a failure code, so it has to be tested before the general FAILED branch to
  // get its own text.
  if (hr == CLASS_E_CLASSNOTAVAILABLE) return "not built yet";
  if (FAILED(hr)) {
    // The longest text is 17 characters of wording, 2 for 0x and 8 digits, 27 in all, which fits
    // with its terminator.
    char code[32];
    std::snprintf(code, sizeof code, "creation failed: 0x%08X", static_cast<uint32_t>(hr));
    return code;
  }
  *created = true;
  std::string answered;
  for (const InterfaceName& i : kInterfaces) {
    kest::ComPtr<IUnknown> itf;
    // Only success matters here; the pointer is held as IUnknown whatever interface was asked for,
    // and is released at the end of each pass.
    if (SUCCEEDED(object->QueryInterface(*i.iid, itf.put_void())))
      answered += (answered.empty() ? "" : " ") + std::string(i.name);
  }
  return answered.empty() ? "(no module interface)" : answered;
}

// A new platform object by class id (the platform library is registered beside the module).
template <class I>
kest::ComPtr<I> NewPlatformObject(REFCLSID clsid) {
  // The result code is dropped, so callers learn of a failure only from an empty pointer and must
  // test for it.
  kest::ComPtr<I> object;
  (void)CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kest::IidOfV<I>, object.put_void());
  return object;
}

// A point, a polyline of one path or a polygon of one ring through the points.
kest::ComPtr<IGeometry> SampleShape(LONG type,
                                    std::initializer_list<std::pair<double, double>> xy) {
  auto point = NewPlatformObject<IPoint>(CLSID_Point);
  if (!point || xy.size() == 0) return nullptr;
  // A point uses only the first pair; further pairs are ignored.
  if (type == kGeometryPoint) {
    if (FAILED(point->PutCoords(xy.begin()->first, xy.begin()->second))) return nullptr;
    return kest::QueryTo<IGeometry>(point.get());
  }
  auto part =
      NewPlatformObject<IPointCollection>(type == kGeometryPolygon ? CLSID_Ring : CLSID_Path);
  auto whole = NewPlatformObject<IGeometryCollection>(type == kGeometryPolygon ? CLSID_Polygon
                                                                               : CLSID_Polyline);
  if (!part || !whole) return nullptr;
  std::vector<std::pair<double, double>> points(xy);
  // A ring has to end where it began, so the first corner is added again: the four corners of the
  // first parcel become five points.
  if (type == kGeometryPolygon) points.push_back(points.front());
  for (const auto& [x, y] : points) {
    if (FAILED(point->PutCoords(x, y)) || FAILED(part->AddPoint(point.get()))) return nullptr;
  }
  if (FAILED(whole->AddGeometry(kest::QueryTo<IGeometry>(part.get()).get()))) return nullptr;
  return kest::QueryTo<IGeometry>(whole.get());
}

// Makes a GeoPackage in dir with a polygon, a line and a point layer, shows them on a map and
// writes its picture to png.
bool WriteSampleMap(const std::string& dir, const std::string& png) {
  using namespace kest::platform;
  // The shapes are built while this table is initialized, before the database exists. One that
  // could not be made stays in the list as null and is caught in the storing loop below.
  struct Layer {
    const char16_t* name;
    LONG type;
    std::vector<kest::ComPtr<IGeometry>> shapes;
  } layers[] = {
      {u"parcels",
       kGeometryPolygon,
       {SampleShape(kGeometryPolygon, {{20, 20}, {20, 160}, {180, 160}, {180, 20}}),
        SampleShape(kGeometryPolygon, {{220, 40}, {220, 260}, {380, 260}, {300, 120}})}},
      {u"roads",
       kGeometryPolyline,
       {SampleShape(kGeometryPolyline, {{0, 190}, {200, 200}, {400, 180}}),
        SampleShape(kGeometryPolyline, {{200, 0}, {200, 200}, {160, 300}})}},
      {u"wells",
       kGeometryPoint,
       {SampleShape(kGeometryPoint, {{60, 60}}), SampleShape(kGeometryPoint, {{140, 120}}),
        SampleShape(kGeometryPoint, {{320, 200}})}},
  };
  kest::ComPtr<IDatabaseEdit> db;
  kest::ComPtr<IMap> map;
  // 400 by 300 pixels over an extent of 400 by 300 units makes one unit one pixel, and all sample
  // coordinates lie within that extent.
  if (FAILED(OpenDatabase((dir + "/sample.gpkg").c_str(), kOpenCreate, db.put())) ||
      FAILED(CreateMap(400, 300, 0, 0, 400, 300, map.put())))
    return false;
  // Filled in the order of layers, so that classes[i] belongs to layers[i] in the loop below.
  std::vector<kest::ComPtr<IFeatureClass>> classes;
  for (const Layer& l : layers) {
    FeatureClassSpec spec;
    spec.name = l.name;
    spec.shape_type = l.type;
    kest::ComPtr<IFeatureClass> cls;
    if (FAILED(CreateFeatureClass(db.get(), spec, cls.put()))) return false;
    classes.push_back(cls);
  }
  // The edit operation is nested in the edit session: it is opened after the session and closed
  // before it, and the VARIANT_TRUE at the end saves the edits.
  if (FAILED(db->StartEditing()) || FAILED(db->StartEditOperation())) return false;
  for (size_t i = 0; i < classes.size(); ++i) {
    for (const auto& shape : layers[i].shapes) {
      kest::ComPtr<IFeature> feature;
      if (!shape || FAILED(classes[i]->CreateFeature(feature.put())) ||
          FAILED(feature->put_Shape(shape.get())) || FAILED(feature->Store()))
        return false;
    }
    kest::ComPtr<ILayer> layer;
    if (FAILED(MakeLayer(classes[i].get(), VARIANT_TRUE, VARIANT_TRUE, nullptr, layer.put())) ||
        FAILED(map->AddLayer(layer.get(), nullptr)))
      return false;
  }
  if (FAILED(db->StopEditOperation()) || FAILED(db->StopEditing(VARIANT_TRUE))) return false;
  return SUCCEEDED(kest::QueryTo<IMapView>(map.get())->Refresh()) &&
         SUCCEEDED(RenderMapToPng(map.get(), png.c_str()));
}

}  // namespace

int main() {
  char self[PATH_MAX];
  if (!realpath("/proc/self/exe", self)) {
    std::perror("kestdemo: cannot find itself");
    return 1;
  }
  const std::filesystem::path bin = std::filesystem::path(self).parent_path();
  char library[PATH_MAX];
  // realpath fails for a path that does not exist, so this call is also the test that the library
  // was built.
  if (!realpath((bin.parent_path() / "lib" / "libKestEdit.so").c_str(), library)) {
    std::fprintf(stderr, "kestdemo: libKestEdit.so is not built next to %s\n", bin.c_str());
    return 1;
  }
  // An array rather than a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char dir[] = "/tmp/kestdemo-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("kestdemo: cannot make a temporary directory");
    return 1;
  }
  const std::string registry = std::string(dir) + "/registry";
  // Must come before the first Spawn, since the child gets its registry from the inherited
  // environment.
  setenv("KEST_REGISTRY", registry.c_str(), 1);
  std::printf("KestEdit demo, registry %s\n", registry.c_str());
  std::fflush(stdout);  // before kestreg writes to the same stream

  // Stays 1 unless the edit module is registered; a failed sample map sets it back to 1. Classes
  // that cannot be created only lower the printed count.
  int status = 1;
  if (Spawn({(bin / "kestreg").string(), "register", library}) != 0) {
    std::fprintf(stderr, "kestdemo: registering %s failed\n", library);
  } else {
    int created_count = 0;
    for (size_t i = 0; i < std::size(kClasses); ++i) {
      OLECHAR* progid = nullptr;
      std::string progid_text = "(no ProgID)";
      std::string answer = "not registered";
      if (SUCCEEDED(ProgIDFromCLSID(*kClasses[i].clsid, &progid)) && progid) {
        progid_text = kest::Utf16ToUtf8(progid);
        bool created = false;
        answer = Describe(progid, &created);
        created_count += created;
        // The string from ProgIDFromCLSID belongs to the caller; it is freed once the text has
        // been copied and Describe has returned.
        CoTaskMemFree(progid);
      }
      std::printf("%2zu %-31s %s  %s\n", i + 1, progid_text.c_str(),
                  kest::FormatGuid(*kClasses[i].clsid).c_str(), answer.c_str());
    }
    std::printf("%d of %zu classes created\n", created_count, std::size(kClasses));
    status = 0;
    // Placed beside the bin directory, not in the temporary one, so the picture outlives the
    // cleanup at the end.
    const std::string png = (bin.parent_path() / "kestdemo-map.png").string();
    std::fflush(stdout);
    // The platform library must be registered before WriteSampleMap runs, as the sample shapes are
    // created by class id; the || keeps that order and skips the drawing when registration fails.
    if (Spawn({(bin / "kestreg").string(), "register",
               (bin.parent_path() / "lib" / "libKestPlatform.so").string()}) != 0 ||
        !WriteSampleMap(dir, png)) {
      std::fprintf(stderr, "kestdemo: the sample map could not be drawn\n");
      status = 1;
    } else {
      std::printf("sample map picture: %s\n", png.c_str());
    }
  }
  // The object pointers above were local to inner scopes and are released by now, so they no
  // longer keep a library loaded.
  CoFreeUnusedLibraries();
  std::error_code ec;
  // With an error code argument a failed removal does not throw, and it leaves the exit status as
  // it is.
  std::filesystem::remove_all(dir, ec);
  return status;
}
