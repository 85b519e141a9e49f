// guib_context.cpp - c_GUIB_BasicObject, c_GUIB_Context (widget registry, property table,
// picture registry), toolkit start-up and shut-down, and the standard-text table.
#include <cstring>

#include "guib_bitmap.h"
#include "guib_font.h"
#include "guib_object.h"
#include "rt.h"

// ---------------------------------------------------------------------------
// c_GUIB_BasicObject
// ---------------------------------------------------------------------------
c_GUIB_BasicObject::~c_GUIB_BasicObject() {
  if (m_refs != 0) RT_Trace("GUIB", 0, "c_GUIB_BasicObject error: Reference count is not 0!");
}

// Testing for 0 first keeps the count from going below 0: an object that holds no reference is
// deleted by its first Release.
void c_GUIB_BasicObject::Release() {
  if (m_refs == 0 || --m_refs == 0) {
    m_refs = 0;
    delete this;
  }
}

// ---------------------------------------------------------------------------
// c_GUIB_Context
// ---------------------------------------------------------------------------
static const uint32_t kDefaults[GUIB_PROPS] = {
    0xFF000000, 0xFF000000, 0,          0xFF738447, 0xFFE0E0E0, 0xFFFFFFC0, 0xFFFFFFFF, 0xFF000000,
    0xD8A3BA69, 0xD8434F25, 0xD8A3BA69, 0xD8C1E0A5, 0xD8004000, 0xD8434F25, 0xD8434F25, 0xFF000000,
    0xFFFFFFC0, 0,          0,          0,          20,         10,         16,         24,
    0x80000000, 5,          0,          0,          0,          0,          0,          0,
    0,          0,          250,        50};

uintptr_t GUIB_DefaultProperty(uint32_t id) { return id < GUIB_PROPS ? kDefaults[id] : 0; }

// Each entry of m_pictures owns one reference to its bitmap, which the list gives back through
// this callback.
static void PictureDestructor(uint32_t, uintptr_t data) {
  if (data) ((c_GUIB_Bitmap *)data)->Release();
}

static bool IsFontSlot(uint32_t id) { return id >= GUIB_PROP_FONT && id <= GUIB_PROP_FONT3; }

c_GUIB_Context::c_GUIB_Context() {
  // kDefaults must hold 0 in the font slots, because any other value there is taken for a
  // c_GUIB_Font pointer and released.
  for (uint32_t i = 0; i < GUIB_PROPS; i++) m_props[i] = kDefaults[i];
  // No destructor callback: the registry only points to widgets and holds no reference to them.
  m_registry = RT_ListCreate(nullptr, 0);
  m_pictures = RT_ListCreate(PictureDestructor, 0);
}

c_GUIB_Context::~c_GUIB_Context() {
  if (m_registry) RT_ListDestroy(m_registry, 1, 0);
  if (m_pictures) RT_ListDestroy(m_pictures, 1, 0);
  for (uint32_t id = GUIB_PROP_FONT; id <= GUIB_PROP_FONT3; id++) {
    if (m_props[id]) ((c_GUIB_Font *)m_props[id])->Release();
    m_props[id] = 0;
  }
}

uint32_t c_GUIB_Context::Register(c_GUIB_Window *widget) {
  if (!m_registry || !widget) return GUIB_ERR_NOMEM;
  // With a null out pointer RT_ListGet serves as a plain existence test, without a matching
  // RT_ListRelease. The first widget to register an id keeps it.
  if (RT_ListGet(m_registry, widget->GetId(), nullptr) == RT_OK) return GUIB_ERR_DUPLICATE;
  return RT_ListAdd(m_registry, widget->GetId(), (uintptr_t)widget, RT_LIST_LAST);
}

void c_GUIB_Context::Unregister(c_GUIB_Window *widget) {
  uintptr_t d;
  if (!m_registry || !widget || RT_ListGet(m_registry, widget->GetId(), &d) != RT_OK) return;
  // Gives back the hold that RT_ListGet took on the entry, before the entry may be removed; d
  // keeps the pointer for the comparison.
  RT_ListRelease(m_registry, widget->GetId());
  // Only the widget that holds the id: a duplicate never got registered.
  if ((c_GUIB_Window *)d == widget) RT_ListRemove(m_registry, widget->GetId(), 0);
}

// The caller receives a reference of its own and must release it. Null means that the id is
// unknown or its widget is being destroyed.
c_GUIB_Window *c_GUIB_Context::Lookup(uint32_t id) {
  uintptr_t d;
  if (!m_registry || RT_ListGet(m_registry, id, &d) != RT_OK) return nullptr;
  c_GUIB_Window *w = (c_GUIB_Window *)d;
  // A widget in its destructor is registered until its last steps: it no longer exists.
  if (w->IsDying()) w = nullptr;
  if (w) w->AddRef();
  RT_ListRelease(m_registry, id);
  return w;
}

// For a font slot the caller gets a reference to release, and an empty slot is an error rather
// than a null font. On an error *value is left untouched.
uint32_t c_GUIB_Context::GetProperty(uint32_t id, uintptr_t *value) {
  if (id >= GUIB_PROPS || id == 2) return GUIB_ERR_RANGE;
  if (IsFontSlot(id)) {
    if (!m_props[id]) return GUIB_ERR_NOTHING;
    ((c_GUIB_Font *)m_props[id])->AddRef();
  }
  *value = m_props[id];
  return 0;
}

// Id 4 can be read but not set, while id 2 allows neither. Values outside the font slots are cut
// to 32 bits, so a pointer cannot be kept there on a 64-bit build.
uint32_t c_GUIB_Context::SetProperty(uint32_t id, uintptr_t value) {
  if (id >= GUIB_PROPS || id == 2 || id == 4) return GUIB_ERR_RANGE;
  if (!IsFontSlot(id)) {
    m_props[id] = (uint32_t)value;
    return 0;
  }
  // GUIB_PROP_FONT shares the caller's font, while the other font slots get a private copy, so
  // later changes to the caller's font do not reach them. A null value empties the slot.
  c_GUIB_Font *font = (c_GUIB_Font *)value, *keep = nullptr;
  if (font) {
    if (id == GUIB_PROP_FONT) {
      font->AddRef();
      keep = font;
    } else {
      keep = new c_GUIB_Font();
      uint32_t rc = keep->CopyFrom(font);
      // The slot has not been touched yet, so a failed copy leaves the previous font in place.
      if (rc) {
        keep->Release();
        return rc;
      }
    }
  }
  // The old font goes only after the new reference is taken. Setting the font a slot already holds
  // thus raises its count before lowering it, and the font survives.
  if (m_props[id]) ((c_GUIB_Font *)m_props[id])->Release();
  m_props[id] = (uintptr_t)keep;
  return 0;
}

// Stores a copy, so the caller keeps its own bitmap and reference. A picture already under the key
// is removed first; if the add then fails, the key stays empty.
uint32_t c_GUIB_Context::AddPicture(uint32_t key, c_GUIB_Bitmap *bitmap) {
  if (!m_pictures || !bitmap) return GUIB_ERR_NOMEM;
  if (RT_ListGet(m_pictures, key, nullptr) == RT_OK) RT_ListRemove(m_pictures, key, 0);
  c_GUIB_Bitmap *copy = new c_GUIB_Bitmap(*bitmap);
  uint32_t rc = RT_ListAdd(m_pictures, key, (uintptr_t)copy, RT_LIST_FIRST);
  if (rc) copy->Release();
  return rc;
}

uint32_t c_GUIB_Context::GetPicture(uint32_t key, c_GUIB_Bitmap **bitmap) {
  *bitmap = nullptr;
  uintptr_t d;
  if (!m_pictures) return GUIB_ERR_NOMEM;
  uint32_t rc = RT_ListGet(m_pictures, key, &d);
  if (rc) return rc;
  *bitmap = (c_GUIB_Bitmap *)d;
  (*bitmap)->AddRef();
  // The caller's reference is taken before the hold on the entry ends, so the bitmap outlives a
  // later replacement of the key.
  RT_ListRelease(m_pictures, key);
  return 0;
}

// ---------------------------------------------------------------------------
// Standard texts and start-up
// ---------------------------------------------------------------------------
namespace {

struct StandardText {
  char *ansi;
  char16_t *wide;
  uint32_t length;
};

// Valid ids are 0 to 1000.
constexpr uint32_t kTexts = 1001;
StandardText g_texts[kTexts];
bool g_running = false;
c_GUIB_Context *g_context = nullptr;

void ClearText(uint32_t id) {
  RT_Free(g_texts[id].ansi);
  RT_Free(g_texts[id].wide);
  g_texts[id] = {nullptr, nullptr, 0};
}

}  // namespace

// Keeps the text in both ANSI and UTF-16 form; a null text just clears the slot. The old copy is
// freed before the new text is read, so text must not point into the slot being set.
void SetStandardText(uint32_t id, const char *text) {
  if (id >= kTexts) return;
  ClearText(id);
  if (!text) return;
  uint32_t n = RT_StrLen(text);
  char *a = (char *)RT_Alloc((size_t)n + 1, "Standard text", "GUIB");
  char16_t *w = (char16_t *)RT_Alloc(((size_t)n + 1) * 2, "Standard text", "GUIB");
  // Both forms are stored or neither: if one allocation fails the slot stays empty, with length 0.
  if (!a || !w) {
    RT_Free(a);
    RT_Free(w);
    return;
  }
  RT_StrCpy(a, text);
  RT_AnsiToWide(w, text);
  g_texts[id] = {a, w, n};
}

// Never answers null. The pointer is valid until the id is set again or the texts are cleared by
// GUIB_Init or GUIB_Done.
const char *GUIB_GetStandardText(uint32_t id) {
  return id < kTexts && g_texts[id].ansi ? g_texts[id].ansi : "";
}

const char16_t *GUIB_GetStandardTextW(uint32_t id) {
  return id < kTexts && g_texts[id].wide ? g_texts[id].wide : u"";
}

uint32_t GUIB_GetStandardTextLength(uint32_t id) { return id < kTexts ? g_texts[id].length : 0; }

// Answers 1 when the toolkit is already running: the caller gets the existing context and its
// options are ignored.
uint32_t GUIB_Init(const GUIB_InitOptions *options, c_GUIB_Context **context) {
  if (g_running) {
    if (context) *context = g_context;
    return 1;
  }
  // Texts set before this call are lost, so an application's own wording must be set after
  // GUIB_Init.
  for (uint32_t i = 0; i < kTexts; i++) ClearText(i);
  SetStandardText(1000, "");
  static const struct {
    uint32_t id;
    const char *text;
  } defaults[] = {{1, "Ok"},      {2, "Cancel"},    {3, "Retry"},     {4, "Yes"},
                  {5, "No"},      {6, "Back"},      {7, "Previous"},  {8, "Next"},
                  {9, "I agree"}, {256, "free"},    {257, "unknown"}, {258, "removable"},
                  {259, "fixed"}, {260, "network"}, {261, "CD_ROM"},  {262, "RAM drive"}};
  for (const auto &d : defaults) SetStandardText(d.id, d.text);
  c_GUIB_Context *ctx = new c_GUIB_Context();
  if (!ctx->Valid()) {
    delete ctx;
    if (context) *context = nullptr;
    return GUIB_ERR_NOMEM;
  }
  if (!options || options->wantFont) {
    GUIB_LogFont lf = GUIB_DefaultLogFont();
    c_GUIB_Font *font = new c_GUIB_Font();
    font->CreateFontFromWindows(&lf, 32, 96, nullptr);
    ctx->SetProperty(GUIB_PROP_FONT, (uintptr_t)font);
    // The slot took its own reference in SetProperty, so the creator's is dropped here.
    font->Release();
  }
  // The globals are set last, so after a failed start GUIB_Init can be called again.
  g_context = ctx;
  g_running = true;
  if (context) *context = ctx;
  return 0;
}

void GUIB_Done() {
  if (!g_running) return;
  // The context is deleted outright, whoever still points to it, so widgets that use it must be
  // gone before.
  delete g_context;
  g_context = nullptr;
  for (uint32_t i = 0; i < kTexts; i++) ClearText(i);
  g_running = false;
}
