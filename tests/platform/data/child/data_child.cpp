// A second process for the data component's tests: it reads a database, tries to edit one that
// another process is editing, or edits one until it is killed.
//
//   test_data_child read <file>       prints the content summary
//   test_data_child lock <file>       prints the summary, then the result of StartEditing
//   test_data_child hold <file>       saves one session, then stores into a second one, prints
//                                     "ready" and waits to be killed
//   test_data_child batches <file>    saves sessions of 200 features each, printing each
//                                     session's number once saved, until killed
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../dump.h"
#include "geometry/creators.h"

using namespace kest::platform;
using namespace kest::platform::data::test;
using kest::ComPtr;

namespace {

ComPtr<IGeometry> Segment(double x) {
  ComPtr<IPoint> a, b;
  ComPtr<ILine> line;
  ComPtr<IGeometry> path, polyline;
  if (FAILED(CreatePoint(nullptr, IID_IPoint, a.put_void())) ||
      FAILED(CreatePoint(nullptr, IID_IPoint, b.put_void())) ||
      FAILED(CreateLine(nullptr, IID_ILine, line.put_void())) ||
      FAILED(CreatePath(nullptr, IID_IGeometry, path.put_void())) ||
      FAILED(CreatePolyline(nullptr, IID_IGeometry, polyline.put_void())))
    return nullptr;
  (void)a->PutCoords(x, 0);
  (void)b->PutCoords(x + 1, 1);
  (void)line->PutCoords(a.get(), b.get());
  (void)path.As<ISegmentCollection>()->AddSegment(line.get());
  (void)polyline.As<IGeometryCollection>()->AddGeometry(path.get());
  return polyline;
}

bool Add(IFeatureClass* cls, double x, const std::string& name) {
  ComPtr<IFeature> f;
  if (FAILED(cls->CreateFeature(f.put()))) return false;
  ComPtr<IFields> fields;
  LONG index = -1;
  (void)cls->get_Fields(fields.put());
  (void)fields->FindField(kest::Bstr("name").get(), &index);
  kest::Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = kest::Bstr(std::string_view(name)).Detach();
  return SUCCEEDED(f->put_Shape(Segment(x).get())) && SUCCEEDED(f->put_Value(index, v)) &&
         f->Store() == S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string cmd = argv[1];
  ComPtr<IDatabaseEdit> db;
  if (FAILED(OpenDatabase(argv[2], kOpenExisting, db.put()))) {
    std::printf("open failed\n");
    return 3;
  }
  if (cmd == "read" || cmd == "lock") {
    std::printf("%s", DumpDatabase(db.get()).c_str());
    if (cmd == "lock") std::printf("start %08x\n", static_cast<unsigned>(db->StartEditing()));
    return 0;
  }
  ComPtr<IFeatureClass> cls;
  if (FAILED(OpenFeatureClass(db.get(), u"roads", cls.put()))) return 4;
  if (cmd == "hold") {
    if (FAILED(db->StartEditing()) || FAILED(db->StartEditOperation()) ||
        !Add(cls.get(), 50, "saved") || FAILED(db->StopEditOperation()) ||
        FAILED(db->StopEditing(VARIANT_TRUE)))
      return 5;
    if (FAILED(db->StartEditing()) || FAILED(db->StartEditOperation())) return 6;
    for (int i = 0; i < 500; ++i)
      if (!Add(cls.get(), 100 + i, "unsaved")) return 7;
    if (FAILED(db->StopEditOperation())) return 8;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (cmd == "batches") {
    for (int k = 1;; ++k) {
      if (FAILED(db->StartEditing()) || FAILED(db->StartEditOperation())) return 9;
      for (int i = 0; i < 200; ++i)
        if (!Add(cls.get(), i, "batch " + std::to_string(k))) return 10;
      if (FAILED(db->StopEditOperation()) || FAILED(db->StopEditing(VARIANT_TRUE))) return 11;
      std::printf("%d\n", k);
      std::fflush(stdout);
    }
  }
  return 2;
}
