// guib_object.h - the GUIB object model: the reference-counted resource base, the widget
// base class with its two message paths (up the parent chain, down a subtree), the
// context shared by the widgets of one GUI, and toolkit start-up with its standard texts.
//
// Repaint contract: operations that change what a widget shows mark it Dirty; the
// desktop's redraw pass (message 38) calls Draw on Dirty widgets and the next
// composition blends the back buffers into the screen. Everything runs on the GUI thread.
#pragma once

#include "guib_types.h"

struct RT_List;

// Base of the toolkit's resources (bitmaps, fonts, stores): one reference after
// construction; Release deletes the object when the count reaches 0.
class c_GUIB_BasicObject {
 public:
  c_GUIB_BasicObject() = default;
  virtual ~c_GUIB_BasicObject();
  void AddRef() { ++m_refs; }
  // Drops one reference; deletes the object at 0.
  void Release();
  uint32_t GetRefCount() const { return m_refs; }

 protected:
  uint32_t m_refs = 1;
};

// Widget flags. Only GUIB_PUBLIC_FLAGS may be changed with SetFlags / ClearFlags.
enum : uint32_t {
  GUIB_F_CAPTURED = 0x00000002,
  GUIB_F_FOCUSED = 0x00000004,
  GUIB_F_ACTIVE = 0x00000008,
  GUIB_F_DIRTY = 0x00000010,
  GUIB_F_VISIBLE = 0x00000020,
  GUIB_F_DISABLED = 0x00000040,
  GUIB_F_FOCUSABLE = 0x00000080,
  GUIB_F_ACTIVATABLE = 0x00000100,
  GUIB_F_POPUP = 0x00000200,
  GUIB_F_HOVER = 0x00000400,
  GUIB_F_NOBITMAP = 0x00000800,
  GUIB_F_DISABLEDBYSELF = 0x00002000,
  GUIB_F_GRID = 0x40000000,
  GUIB_F_BORDER = 0x80000000,
  GUIB_PUBLIC_FLAGS = 0x31E1
};

// Message codes (sent with SendToParent / Broadcast, delivered to Message).
enum : uint32_t {
  GUIB_MSG_MOUSEENTER = 9,
  GUIB_MSG_MOUSELEAVE = 10,
  GUIB_MSG_CAPTURE = 12,
  GUIB_MSG_RELEASECAPTURE = 13,
  GUIB_MSG_KEYDOWN = 16,
  GUIB_MSG_KEYUP = 17,
  GUIB_MSG_SETFOCUS = 18,
  GUIB_MSG_KILLFOCUS = 19,
  GUIB_MSG_MODIFIERS = 20,
  GUIB_MSG_ACTIVATE = 22,
  GUIB_MSG_DEACTIVATED = 23,
  GUIB_MSG_COMPOSE = 32,
  GUIB_MSG_INVALIDATE = 33,
  GUIB_MSG_INVALIDATEALL = 34,
  GUIB_MSG_DESTROY = 35,
  GUIB_MSG_OFFSET = 36,
  GUIB_MSG_TICK = 37,
  GUIB_MSG_REDRAW = 38,
  GUIB_MSG_TOFRONT = 39,
  GUIB_MSG_COLLECT = 40,
  GUIB_MSG_ADDDIRTY = 41,
  GUIB_MSG_SHOWTIP = 42,
  GUIB_MSG_HIDETIP = 43,
  GUIB_MSG_FEEDBACK = 44,
  GUIB_MSG_GETROOT = 45,
  GUIB_MSG_FOCUSCHANGED = 192,
  GUIB_MSG_SHOWN = 194
};

// Event codes fired to handlers by the object model itself.
enum : uint32_t {
  GUIB_EV_MOUSEENTER = 9,
  GUIB_EV_MOUSELEAVE = 10,
  GUIB_EV_CLOSE = 35,
  GUIB_EV_SHOWTIP = 42,
  GUIB_EV_HIDETIP = 43
};

// Broadcast flags.
enum : uint32_t {
  GUIB_BC_SKIPDISABLED = 1,
  GUIB_BC_SKIPHIDDEN = 2,
  GUIB_BC_BACKTOFRONT = 4,
  GUIB_BC_ALL = 8,
  GUIB_BC_NODESCEND = 16
};

// Event handler: non-zero answer means "handled". p1/p2 may carry pointers.
typedef uint32_t (*GUIB_Handler)(c_GUIB_Window *widget, uintptr_t user, uint32_t event, intptr_t p1,
                                 intptr_t p2);

// Creation parameters of every widget constructor.
struct GUIB_CreateParams {
  int32_t x, y, width, height;
  uint32_t id;     // 0: take the context's next id
  uint32_t style;  // Visible and Focusable are always added
  c_GUIB_Window *parent;
  c_GUIB_Context *context;
  GUIB_Handler handler;  // or null
  uintptr_t user;
};

// Paint context of messages 32 (compose) and 40 (collect dirty rectangles), passed by
// pointer in p1. target/dirty/clip are in target (desktop) coordinates; origin is where
// the receiving widget's parent has its (0, 0) in target coordinates.
struct GUIB_PaintContext {
  c_GUIB_Bitmap *target;
  GUIB_Rect dirty;
  GUIB_Rect clip;
  GUIB_Point origin;
};

// Number of visual-state entries of the colour and object tables.
constexpr uint32_t GUIB_STATES = 9;

// Reference count of a widget from the start of its destruction on.
constexpr uint32_t GUIB_REFS_DYING = 0x80000000u;

class c_GUIB_Window {
 public:
  explicit c_GUIB_Window(const GUIB_CreateParams &params);
  // Slot 0. Destruction order: deactivation notice, capture and focus given up, hover
  // left, area invalidated, children released, objects released, unlinked from parent
  // and context, buffers freed.
  virtual ~c_GUIB_Window();
  // Slot 1: moves; invalidates before and after when the position changes.
  virtual void Move(int32_t x, int32_t y);
  // Slot 2: new size and a new (uninitialised) back buffer; marks Dirty.
  virtual void Resize(int32_t width, int32_t height);
  // Slot 3: fires event 35 (non-zero answer vetoes and is returned), else asks the root
  // to destroy the widget on its next pump iteration; 0.
  virtual uint32_t Close();
  // Slot 4: mouse input in widget coordinates; default nothing.
  virtual void OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
                       const GUIB_Rect *clip);
  // Slot 5: repaint the whole back buffer; default nothing. Called by the redraw pass
  // for Dirty widgets; a Draw ends with Invalidate(client rectangle) so that the new
  // pixels are composed.
  virtual void Draw();
  // Slot 6: handles 32 (compose), 37 (tooltip timing), 42/43 (to the handlers); 0 else.
  virtual uint32_t Message(uint32_t message, uintptr_t p1, uintptr_t p2);
  // Slot 7: true inside {0, 0, width, height}.
  virtual bool HitTest(int32_t x, int32_t y);

  void AddRef() { ++m_refs; }
  // Drops one reference; deletes the widget when it reaches 0. A widget being destroyed
  // counts from GUIB_REFS_DYING, so references taken and dropped while it goes (its own
  // event handlers, a lookup) never destroy it a second time.
  void Release();
  uint32_t GetRefCount() const { return m_refs; }
  bool IsDying() const { return m_refs == 0 || m_refs >= GUIB_REFS_DYING; }

  void GetPosition(int32_t *x, int32_t *y) const;
  void GetSize(int32_t *width, int32_t *height) const;  // either may be null
  const GUIB_Rect &GetClientRect() const { return m_client; }
  uint32_t GetFlags() const { return m_flags; }
  // Apply bits & 0x31E1; see the repaint contract. Visible changes broadcast 34 and 194.
  void SetFlags(uint32_t bits);
  void ClearFlags(uint32_t bits);
  void Show(bool on);
  // Enables or disables the widget and its subtree; children that were disabled on their
  // own (DisabledBySelf) stay disabled when the parent is enabled again.
  void Enable(bool on);
  void SetFocus();
  void KillFocus();
  void Activate();
  void Deactivate();
  void BringToFront();
  void SetCapture();
  void ReleaseCapture();
  // Virtual, so that widgets that lay their text out (the check box) do so whatever
  // pointer the text is set through.
  virtual void SetText(const char *text);
  virtual void SetText(const char16_t *text);
  const char16_t *GetText() const { return m_text; }
  // Tooltip text (owned copy; null removes it).
  void SetTooltip(const char16_t *text);
  uint32_t SetFillColor(uint32_t index, uint32_t color);  // 7 when index >= 9
  uint32_t SetTextColor(uint32_t index, uint32_t color);
  uint32_t GetFillColor(uint32_t index, uint32_t *color) const;
  uint32_t GetTextColor(uint32_t index, uint32_t *color) const;
  // New reference in *object; 7 index >= 9, 12 (and null) for an empty slot.
  uint32_t GetObject(uint32_t index, c_GUIB_BasicObject **object) const;
  uint32_t SetFeedback(uint32_t index, uint32_t value);  // 7 when index >= 5
  uint32_t GetFeedback(uint32_t index) const { return index < 5 ? m_feedback[index] : 0; }
  void SetAuxColor(uint32_t color);
  uint32_t GetAuxColor() const { return m_auxColor; }
  void SetTextFormat(uint32_t format);
  uint32_t GetTextFormat() const { return m_textFormat; }
  uint32_t GetId() const { return m_id; }
  // New reference to the parent, or null.
  c_GUIB_Window *GetParent();
  c_GUIB_Context *GetContext() const { return m_context; }
  c_GUIB_Bitmap *GetBitmap() const { return m_bitmap; }  // not a new reference
  c_GUIB_Window *GetActiveChild() const { return m_activeChild; }
  // Adds the positions of the widget and of its ancestors below the root.
  void ClientToRoot(GUIB_Point *point);
  // Asks the root to recompose rect (widget coordinates).
  void Invalidate(const GUIB_Rect &rect);
  void MarkDirty() { m_flags |= GUIB_F_DIRTY; }
  void SendFeedback(uint32_t value);
  // Stores the pair at the head of the handler list; 6 out of memory, else the list's code.
  uint32_t AddHandler(GUIB_Handler function, uintptr_t user);
  // Removes the first record of this function; 3 when there is none.
  uint32_t RemoveHandler(GUIB_Handler function);
  // Calls the handlers newest first until one answers non-zero (all of them, answering 0,
  // for the tooltip events 42 and 43).
  uint32_t FireEvent(uint32_t event, intptr_t p1, intptr_t p2);
  uint32_t SendToParent(uint32_t message, uintptr_t p1, uintptr_t p2);
  uint32_t Broadcast(uint32_t message, uintptr_t p1, uintptr_t p2, uint32_t flags);

  // Mouse enter / leave, called by the root for the hovered widget.
  void MouseEnter();
  void MouseLeave();
  // Called by the root's mouse dispatch before OnInput: records the position and
  // restarts the tooltip's hover count.
  void NoteMouse(const GUIB_Point &local) {
    m_lastMouse = local;
    m_hoverStart = 0;
  }
  bool TooltipShown() const { return m_tipShown; }

  // Child list in front-to-back order (snapshot): the caller frees it with
  // GUIB_FreeChildren. Each entry is a new reference.
  uint32_t GetChildren(c_GUIB_Window ***children, uint32_t *count);
  // List key of the widget inside its parent's child list.
  uint32_t GetListKey() const { return m_listKey; }

 protected:
  int32_t m_x = 0, m_y = 0;
  GUIB_Rect m_client = {0, 0, 0, 0};
  c_GUIB_Bitmap *m_bitmap = nullptr;
  c_GUIB_Context *m_context = nullptr;
  uint32_t m_flags = 0;
  uint32_t m_auxColor = 0;
  uint32_t m_textFormat = 0;
  RT_List *m_children = nullptr;
  uint32_t m_feedback[5] = {};
  uint32_t m_fillColor[GUIB_STATES] = {};
  uint32_t m_textColor[GUIB_STATES] = {};
  c_GUIB_BasicObject *m_objects[GUIB_STATES] = {};
  char16_t *m_text = nullptr;
  char16_t *m_tooltip = nullptr;
  uint32_t m_refs = 1;
  uint32_t m_hoverStart = 0;
  bool m_tipShown = false;
  GUIB_Point m_lastMouse = {0, 0};
  uint32_t m_id = 0;
  c_GUIB_Window *m_parent = nullptr;
  c_GUIB_Window *m_activeChild = nullptr;
  RT_List *m_handlers = nullptr;
  uint32_t m_listKey = 0;
  uint32_t m_nextHandlerKey = 0;

  uint32_t Deliver(uint32_t message, uintptr_t p1, uintptr_t p2);
  // Drops the tree's reference of a child this widget keeps a pointer to. A child that
  // someone else still holds (input, a handler) is unlinked first, as an orphan that has
  // given back the root's pointers, so that neither this widget's child list nor its
  // destruction releases it a second time.
  void DropChild(c_GUIB_Window *child);
  // Property id of the context, or its default without a context.
  uintptr_t Property(uint32_t id) const;
  uint32_t BroadcastPaint(uint32_t message, GUIB_PaintContext *pc, uint32_t flags);
  c_GUIB_Window *FindChild(uint32_t key);

 private:
  // SetFlags / ClearFlags: the changed public flags, then repaint and, for Visible, the
  // invalidation and shown broadcasts.
  void ChangeFlags(uint32_t bits, bool set);
  // The root of the widget's tree; adds the positions of the widget and of its ancestors
  // below the root to *dx and *dy.
  c_GUIB_Window *RootOffset(int32_t *dx, int32_t *dy);
};

void GUIB_FreeChildren(c_GUIB_Window **children, uint32_t count);

// Property ids of the context's table.
enum : uint32_t {
  GUIB_PROP_FONT = 17,
  GUIB_PROP_FONT2 = 18,
  GUIB_PROP_FONT3 = 19,
  GUIB_PROP_TICK = 20,
  GUIB_PROP_CHECKSIZE = 21,
  GUIB_PROP_SCROLLSIZE = 22,
  GUIB_PROP_AUXCOLOR = 24,
  GUIB_PROP_TEXTFORMAT = 25,
  GUIB_PROP_REPEATDELAY = 34,
  GUIB_PROP_REPEATRATE = 35,
  GUIB_PROPS = 36
};

class c_GUIB_Context {
 public:
  c_GUIB_Context();
  // Drops the registry (widgets untouched), releases every picture and the fonts.
  ~c_GUIB_Context();
  bool Valid() const { return m_registry && m_pictures; }

  // Adds the widget under its id; 18 when the id is already registered.
  uint32_t Register(c_GUIB_Window *widget);
  void Unregister(c_GUIB_Window *widget);
  // Widget with this id with a new reference, or null.
  c_GUIB_Window *Lookup(uint32_t id);
  uint32_t NextId() { return ++m_counter; }
  // 0; 7 for ids above 35 and id 2; 9 for an empty font slot. Fonts (17-19) come back
  // as new references (pointer in *value).
  uint32_t GetProperty(uint32_t id, uintptr_t *value);
  // 0; 7 for ids above 35, 2 and 4. 17 keeps a reference; 18/19 keep a deep copy.
  uint32_t SetProperty(uint32_t id, uintptr_t value);
  // Registers a private copy of the bitmap under key (replacing an old entry).
  uint32_t AddPicture(uint32_t key, c_GUIB_Bitmap *bitmap);
  // 0 with a new reference, or the list's "not found" code.
  uint32_t GetPicture(uint32_t key, c_GUIB_Bitmap **bitmap);
  // Raw property word for widget construction (fonts as stored pointers).
  uintptr_t Prop(uint32_t id) const { return id < GUIB_PROPS ? m_props[id] : 0; }

 private:
  RT_List *m_registry = nullptr;
  uint32_t m_counter = 0;
  uintptr_t m_props[GUIB_PROPS] = {};
  RT_List *m_pictures = nullptr;
};

// Options of GUIB_Init: wantFont non-zero (or a null record) asks for the default font.
struct GUIB_InitOptions {
  uint32_t wantFont;
};

// Default value of property id (0 for ids out of range and the font slots).
uintptr_t GUIB_DefaultProperty(uint32_t id);

// 0 when started, 1 when already running; *context gets the context in both cases.
uint32_t GUIB_Init(const GUIB_InitOptions *options, c_GUIB_Context **context);
// Tears the toolkit down if it is running.
void GUIB_Done();
// Replaces standard text id (0..1000; others ignored) with copies; null empties it.
void SetStandardText(uint32_t id, const char *text);
// Standard text id (ANSI / UTF-16); the empty text for empty or unknown ids.
const char *GUIB_GetStandardText(uint32_t id);
const char16_t *GUIB_GetStandardTextW(uint32_t id);
uint32_t GUIB_GetStandardTextLength(uint32_t id);
