// rt_list.cpp - RT_List: a keyed, reference-counted, doubly linked list.
//
// Every operation holds the list's lock (a recursive mutex, or the no-handle value for
// an unlocked list) for its whole inspection or change. When an item's last reference
// goes it is unlinked under the lock; its destructor, its name, its memory and its
// completion event are dealt with after the lock is released, so a destructor may use
// the list. RT_ListSort builds an index ascending by key (ties in list order) that key
// lookups then binary-search; removals keep it current, additions drop it (lookups walk
// the list again until the next sort).
#include "rt_internal.h"

struct RT_ListItem {
  RT_ListItem *next, *prev;
  int32_t references;
  RT_Handle completion;  // set by a waiting remove; signalled when the item is freed
  uint32_t key;
  char *name;
  uint32_t nameSize;
  uintptr_t data;
  uint8_t removed;  // the list's own reference has been dropped
};

struct RT_List {
  uint32_t count;
  int locked;
  RT_Handle lock;
  RT_Handle second;  // created and closed with the list; no operation takes it
  int closing;
  RT_ListDestructor destructor;
  RT_ListItem *head, *tail;
  RT_ListItem **sorted;
  uint32_t sortedCount;
};

static RT_Result Lock(RT_List *l) { return RT_MutexWait(l->lock, RT_INFINITE); }
static void Unlock(RT_List *l) { RT_MutexRelease(l->lock); }

static void DropIndex(RT_List *l) {
  RT_Free(l->sorted);
  l->sorted = nullptr;
  l->sortedCount = 0;
}

// First item with the key: binary search on the sorted index when there is one.
static RT_ListItem *Find(RT_List *l, uint32_t key) {
  if (l->sorted && l->sortedCount) {
    uint32_t low = 0, high = l->sortedCount - 1;
    while (low != high) {
      uint32_t mid = (low + high) / 2;
      uint32_t k = l->sorted[mid]->key;
      if (k == key) return l->sorted[mid];
      if (k < key)
        low = (low == mid) ? mid + 1 : mid;
      else
        high = mid;
    }
    return l->sorted[low]->key == key ? l->sorted[low] : nullptr;
  }
  for (RT_ListItem *i = l->head; i; i = i->next)
    if (i->key == key) return i;
  return nullptr;
}

static RT_ListItem *FindInOrder(RT_List *l, uint32_t key) {
  for (RT_ListItem *i = l->head; i; i = i->next)
    if (i->key == key) return i;
  return nullptr;
}

static void LinkBefore(RT_List *l, RT_ListItem *item, RT_ListItem *at) {  // at null: append
  item->next = at;
  item->prev = at ? at->prev : l->tail;
  if (item->prev)
    item->prev->next = item;
  else
    l->head = item;
  if (at)
    at->prev = item;
  else
    l->tail = item;
  l->count++;
}

static void Unlink(RT_List *l, RT_ListItem *item) {
  if (item->prev)
    item->prev->next = item->next;
  else
    l->head = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    l->tail = item->prev;
  item->next = item->prev = nullptr;
  l->count--;
}

static RT_ListItem *AtIndex(RT_List *l, uint32_t index) {
  RT_ListItem *i = l->head;
  while (i && index--) i = i->next;
  return i;
}

// Links an unlinked item as the insertion modes say.
static RT_Result Link(RT_List *l, RT_ListItem *item, int32_t mode, uint32_t argument) {
  switch (mode) {
    case RT_LIST_FIRST:
      LinkBefore(l, item, l->head);
      return RT_OK;
    case RT_LIST_LAST:
      LinkBefore(l, item, nullptr);
      return RT_OK;
    case RT_LIST_AFTER_KEY:
    case RT_LIST_BEFORE_KEY: {
      RT_ListItem *at = FindInOrder(l, argument);
      if (!at) return RT_ERR_FAIL;
      LinkBefore(l, item, mode == RT_LIST_AFTER_KEY ? at->next : at);
      return RT_OK;
    }
    case RT_LIST_AT_INDEX:
      if (argument > l->count) return RT_ERR_RANGE;
      LinkBefore(l, item, AtIndex(l, argument));
      return RT_OK;
    default:
      return RT_ERR_POSITION;
  }
}

// Drops one reference under the lock; answers 1 when the item is now unlinked and must
// be finished with Finish after the lock is released.
static int DropReference(RT_List *l, RT_ListItem *item) {
  if (--item->references > 0) return 0;
  if (l->sorted) {
    for (uint32_t i = 0; i < l->sortedCount; i++)
      if (l->sorted[i] == item) {
        for (uint32_t j = i + 1; j < l->sortedCount; j++) l->sorted[j - 1] = l->sorted[j];
        l->sortedCount--;
        break;
      }
  }
  Unlink(l, item);
  return 1;
}

static void Finish(RT_List *l, RT_ListItem *item) {
  if (l->destructor) l->destructor(item->key, item->data);
  RT_Handle completion = item->completion;
  RT_Free(item->name);
  RT_Free(item);
  if (completion) RT_EventSet(completion, 1);
}

RT_List *RT_ListCreate(RT_ListDestructor destructor, int locked) {
  RT_List *l = (RT_List *)RT_AllocZero(sizeof(RT_List), "RT_List", "RT  ");
  if (!l) return nullptr;
  l->locked = locked ? 1 : 0;
  l->destructor = destructor;
  if (locked) {
    l->lock = RT_MutexCreate(0);
    l->second = RT_MutexCreate(0);
    if (!l->lock || !l->second) {
      if (l->lock) RT_MutexClose(l->lock);
      if (l->second) RT_MutexClose(l->second);
      RT_Free(l);
      return nullptr;
    }
  } else {
    l->lock = RT_NO_HANDLE;
    l->second = RT_NO_HANDLE;
  }
  return l;
}

RT_Result RT_ListDestroy(RT_List *list, int releaseItems, int wait) {
  if (!list) return RT_ERR_FAIL;
  RT_Result r = Lock(list);
  if (r) return r;
  list->closing = 1;
  Unlock(list);
  if (releaseItems) {
    uint32_t *keys = nullptr, n = 0;
    if (RT_ListKeys(list, &keys, &n) == RT_OK) {
      for (uint32_t i = 0; i < n; i++) RT_ListRemove(list, keys[i], wait);
      RT_ListFreeKeys(keys);
    }
  }
  Lock(list);
  // Items still here belong to no one now: their nodes go, their data stays the caller's.
  for (RT_ListItem *i = list->head, *next; i; i = next) {
    next = i->next;
    RT_Free(i->name);
    RT_Free(i);
  }
  RT_MutexClose(list->lock);
  RT_MutexWait(list->second, RT_INFINITE);
  RT_MutexClose(list->second);
  RT_Free(list->sorted);
  RT_Free(list);
  return RT_OK;
}

static RT_Result AddItem(RT_List *l, uint32_t key, uintptr_t data, int32_t mode,
                         uint32_t argument) {
  if (!l) return RT_ERR_FAIL;
  RT_ListItem *item = (RT_ListItem *)RT_AllocZero(sizeof(RT_ListItem), "RT_ListItem", "RT  ");
  if (!item) return RT_ERR_NOMEM;
  RT_Result r = Lock(l);
  if (r) {
    RT_Free(item);
    return r;
  }
  if (l->closing) {
    Unlock(l);
    RT_Free(item);
    return RT_ERR_CLOSING;
  }
  item->key = key;
  item->data = data;
  item->references = 1;
  r = Link(l, item, mode, argument);
  if (r == RT_OK) DropIndex(l);
  Unlock(l);
  if (r) RT_Free(item);
  return r;
}

RT_Result RT_ListAdd(RT_List *list, uint32_t key, uintptr_t data, int32_t position) {
  if (position == RT_LIST_FIRST || position == RT_LIST_LAST)
    return AddItem(list, key, data, position, 0);
  // Any other negative position is an index far above the count: 13 once linking is tried.
  return AddItem(list, key, data, RT_LIST_AT_INDEX, (uint32_t)position);
}

RT_Result RT_ListInsert(RT_List *list, uint32_t key, uintptr_t data, int32_t mode,
                        uint32_t argument) {
  return AddItem(list, key, data, mode, argument);
}

RT_Result RT_ListMove(RT_List *list, uint32_t key, int32_t mode, uint32_t argument) {
  if (!list) return RT_ERR_FAIL;
  RT_Result r = Lock(list);
  if (r) return r;
  RT_ListItem *item = Find(list, key);
  if (item) {
    RT_ListItem *after = item->next;
    Unlink(list, item);
    r = Link(list, item, mode, argument);
    if (r) LinkBefore(list, item, after);  // back where it was
  }
  Unlock(list);
  return r;
}

RT_Result RT_ListGet(RT_List *list, uint32_t key, uintptr_t *data) {
  if (!list) return RT_ERR_FAIL;
  RT_Result r = Lock(list);
  if (r) return r;
  if (!list->count) {
    r = RT_ERR_EMPTY;
  } else if (RT_ListItem *item = Find(list, key)) {
    if (data) {
      item->references++;
      *data = item->data;
    }
  } else {
    r = RT_ERR_FAIL;
  }
  Unlock(list);
  return r;
}

RT_Result RT_ListGetAt(RT_List *list, int32_t index, uint32_t *key, uintptr_t *data) {
  if (!list) return RT_ERR_FAIL;
  RT_Result r = Lock(list);
  if (r) return r;
  RT_ListItem *item = nullptr;
  if (index == RT_LIST_FIRST || index == RT_LIST_LAST) {
    if (!list->count)
      r = RT_ERR_EMPTY;
    else
      item = index == RT_LIST_FIRST ? list->head : list->tail;
  } else if (index < 0 || (uint32_t)index >= list->count) {
    r = RT_ERR_RANGE;
  } else {
    item = AtIndex(list, (uint32_t)index);
  }
  if (item) {
    if (key) *key = item->key;
    if (data) {
      item->references++;
      *data = item->data;
    }
  }
  Unlock(list);
  return r;
}

RT_Result RT_ListFindName(RT_List *list, const char *name, uint32_t *key, uintptr_t *data) {
  if (!list) return RT_ERR_FAIL;
  if (!name) return RT_ERR_ARG;
  RT_Result r = Lock(list);
  if (r) return r;
  RT_ListItem *item = list->head;
  for (; item; item = item->next)
    if (item->name && RT_StrCmp(item->name, name) == 0) break;
  if (item) {
    if (key) *key = item->key;
    if (data) {
      item->references++;
      *data = item->data;
    }
  } else {
    r = RT_ERR_FAIL;
  }
  Unlock(list);
  return r;
}

RT_Result RT_ListSetName(RT_List *list, uint32_t key, const char *name) {
  if (!list) return RT_ERR_FAIL;
  char *copy = nullptr;
  uint32_t size = 0;
  if (name) {
    size = RT_StrLen(name) + 1;
    copy = (char *)RT_Alloc(size, "RT_List name", "RT  ");
    if (!copy) return RT_ERR_NOMEM;
    RT_Copy(copy, name, size);
  }
  RT_Result r = Lock(list);
  if (r) {
    RT_Free(copy);
    return r;
  }
  RT_ListItem *item = Find(list, key);
  if (item) {
    char *old = item->name;
    item->name = copy;
    item->nameSize = size;
    copy = old;  // freed below, outside the lock
  } else {
    r = RT_ERR_FAIL;
  }
  Unlock(list);
  RT_Free(copy);
  return r;
}

RT_Result RT_ListRelease(RT_List *list, uint32_t key) {
  if (!list) return RT_ERR_FAIL;
  RT_Result r = Lock(list);
  if (r) return r;
  RT_ListItem *item = nullptr;
  int gone = 0;
  if (!list->count) {
    r = RT_ERR_EMPTY;
  } else if ((item = Find(list, key)) != nullptr) {
    gone = DropReference(list, item);
  } else {
    r = RT_ERR_FAIL;
  }
  Unlock(list);
  if (gone) Finish(list, item);
  return r;
}

RT_Result RT_ListRemove(RT_List *list, uint32_t key, int wait) {
  if (!list) return RT_ERR_FAIL;
  RT_Result r = Lock(list);
  if (r) return r;
  // The first item with the key whose list reference is still there: removing the
  // same key twice never takes a reference that another holder owns.
  RT_ListItem *item = list->head;
  while (item && (item->key != key || item->removed)) item = item->next;
  if (!item) {
    Unlock(list);
    return RT_ERR_FAIL;
  }
  RT_Handle completion = nullptr;
  if (wait) {
    completion = RT_EventCreate();
    if (!completion) {
      Unlock(list);
      return RT_ERR_EVENT;
    }
    item->completion = completion;
  }
  item->removed = 1;
  int gone = DropReference(list, item);
  Unlock(list);
  if (gone) Finish(list, item);
  if (completion) {
    r = RT_Wait(completion, RT_INFINITE);
    RT_EventClose(completion);
  }
  return r;
}

RT_Result RT_ListCount(RT_List *list, uint32_t *count) {
  if (!list || !count) return RT_ERR_FAIL;
  RT_Result r = Lock(list);
  if (r) return r;
  *count = list->count;
  Unlock(list);
  return RT_OK;
}

RT_Result RT_ListKeys(RT_List *list, uint32_t **keys, uint32_t *count) {
  if (!list || !keys || !count) return RT_ERR_FAIL;
  RT_Result r = Lock(list);
  if (r) return r;
  *keys = nullptr;
  *count = 0;
  if (list->count) {
    uint32_t *a = (uint32_t *)RT_Alloc(sizeof(uint32_t) * list->count, "RT_List keys", "RT  ");
    if (!a) {
      r = RT_ERR_NOMEM;
    } else {
      uint32_t n = 0;
      for (RT_ListItem *i = list->head; i; i = i->next) a[n++] = i->key;
      *keys = a;
      *count = n;
    }
  }
  Unlock(list);
  return r;
}

RT_Result RT_ListFreeKeys(uint32_t *keys) {
  RT_Free(keys);
  return RT_OK;
}

// Stable merge sort by unsigned key: ascending, ties keep list order.
static void MergeSort(RT_ListItem **a, RT_ListItem **tmp, uint32_t n) {
  for (uint32_t width = 1; width < n; width *= 2) {
    for (uint32_t lo = 0; lo < n; lo += 2 * width) {
      uint32_t mid = lo + width < n ? lo + width : n;
      uint32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      uint32_t i = lo, j = mid, o = lo;
      while (i < mid && j < hi) tmp[o++] = (a[j]->key < a[i]->key) ? a[j++] : a[i++];
      while (i < mid) tmp[o++] = a[i++];
      while (j < hi) tmp[o++] = a[j++];
    }
    for (uint32_t k = 0; k < n; k++) a[k] = tmp[k];
  }
}

RT_Result RT_ListSort(RT_List *list) {
  if (!list) return RT_ERR_FAIL;
  RT_Result r = Lock(list);
  if (r) return r;
  DropIndex(list);
  uint32_t n = list->count;
  if (n) {
    RT_ListItem **index =
        (RT_ListItem **)RT_Alloc(sizeof(RT_ListItem *) * n, "RT_List index", "RT  ");
    RT_ListItem **tmp = (RT_ListItem **)RT_Alloc(sizeof(RT_ListItem *) * n, "RT_List sort", "RT  ");
    if (!index || !tmp) {
      RT_Free(index);
      r = RT_ERR_NOMEM;
    } else {
      uint32_t k = 0;
      for (RT_ListItem *i = list->head; i; i = i->next) index[k++] = i;
      MergeSort(index, tmp, n);
      list->sorted = index;
      list->sortedCount = n;
    }
    RT_Free(tmp);
  }
  Unlock(list);
  return r;
}
