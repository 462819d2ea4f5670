/*
 * Keeps a doubly linked list of fixed-size elements and writes it to or reads it from a stream.
 * Each node owns a private byte copy of its element, so callers may reuse their buffer after an
 * insert. Pushes go through the two insert functions, and pops and removals end in list_unlink, so
 * the links, both end pointers and the count change together. A list has to pass through list_init
 * before other calls, since that sets the element size on which the copies depend. Elements are
 * moved as raw bytes: pointers inside them are neither followed nor freed.
 */
#include "support/dlist.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Makes two allocations, one for the node and one for its data, and gives back the first if the
// second fails. calloc leaves both links null until the caller sets them.
DLIST_NODE* new_node(const DLIST* list, const void* element) {
  auto* node = static_cast<DLIST_NODE*>(std::calloc(1, sizeof(DLIST_NODE)));
  if (node == nullptr) return nullptr;
  node->data = std::calloc(1, static_cast<std::size_t>(list->element_size));
  if (node->data == nullptr) {
    std::free(node);
    return nullptr;
  }
  std::memcpy(node->data, element, static_cast<std::size_t>(list->element_size));
  return node;
}

// Guards the inserts. A size of zero, as list_reset leaves it, makes them refuse until list_init
// sets a new one.
bool usable(const DLIST* list, const void* element) {
  return list != nullptr && element != nullptr && list->element_size > 0;
}

void copy_out(const DLIST* list, const DLIST_NODE* node, void* out_element) {
  if (out_element != nullptr)
    std::memcpy(out_element, node->data, static_cast<std::size_t>(list->element_size));
}

// Shifts out the lowest byte first, so the stream does not depend on the host's byte order: an
// int16_t of 0x0102 is written as 02 01.
template <typename T>
bool write_le(FILE* stream, T value) {
  unsigned char bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
  return std::fwrite(bytes, 1, sizeof bytes, stream) == sizeof bytes;
}

// Reverses write_le: 02 01 becomes 0x0102. A short read leaves *value untouched.
template <typename T>
bool read_le(FILE* stream, T* value) {
  unsigned char bytes[sizeof(T)];
  if (std::fread(bytes, 1, sizeof bytes, stream) != sizeof bytes) return false;
  uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  *value = static_cast<T>(v);
  return true;
}

}  // namespace

// Overwrites the pointers without freeing anything, so a list that still holds nodes must go
// through list_clear first.
void list_init(DLIST* list, int32_t element_size) {
  if (list == nullptr) return;
  list->count = 0;
  list->head = nullptr;
  list->tail = nullptr;
  list->element_size = element_size;
}

void list_clear(DLIST* list) {
  if (list == nullptr) return;
  DLIST_NODE* node = list->head;
  while (node != nullptr) {
    // The link has to be read before the node that holds it is freed.
    DLIST_NODE* next = node->next;
    std::free(node->data);
    std::free(node);
    node = next;
  }
  // element_size stays, so the emptied list can take new elements at once.
  list->count = 0;
  list->head = nullptr;
  list->tail = nullptr;
}

void list_reset(DLIST* list) {
  if (list == nullptr) return;
  list_clear(list);
  list->element_size = 0;
}

DLIST_NODE* list_push_front(DLIST* list, const void* element) {
  return list_insert_before(list, list == nullptr ? nullptr : list->head, element);
}

DLIST_NODE* list_push_back(DLIST* list, const void* element) {
  return list_insert_after(list, list == nullptr ? nullptr : list->tail, element);
}

// On an empty list out_element is left unwritten, and nothing reports this; check list_is_empty
// first if it matters. A null out_element discards the element.
void list_pop_front(DLIST* list, void* out_element) {
  if (list == nullptr || list->head == nullptr) return;
  copy_out(list, list->head, out_element);
  list_unlink(list, list->head);
}

void list_pop_back(DLIST* list, void* out_element) {
  if (list == nullptr || list->tail == nullptr) return;
  copy_out(list, list->tail, out_element);
  list_unlink(list, list->tail);
}

// A null node means the head, which is how list_push_front works on an empty list too. Inserting X
// before B in A, B gives X next = B and prev = A, then points A's next and B's prev at X. Without
// a neighbour on one side, head or tail takes X instead. Returns null, with the list unchanged,
// when the arguments are unusable or memory runs out.
DLIST_NODE* list_insert_before(DLIST* list, DLIST_NODE* node, const void* element) {
  if (!usable(list, element)) return nullptr;
  DLIST_NODE* added = new_node(list, element);
  if (added == nullptr) return nullptr;
  DLIST_NODE* before = node != nullptr ? node : list->head;
  added->next = before;
  added->prev = before != nullptr ? before->prev : nullptr;
  if (added->prev != nullptr)
    added->prev->next = added;
  else
    list->head = added;
  if (before != nullptr)
    before->prev = added;
  else
    list->tail = added;
  ++list->count;
  return added;
}

// Mirror of list_insert_before: a null node means the tail, and in an empty list the new node
// becomes both ends.
DLIST_NODE* list_insert_after(DLIST* list, DLIST_NODE* node, const void* element) {
  if (!usable(list, element)) return nullptr;
  DLIST_NODE* added = new_node(list, element);
  if (added == nullptr) return nullptr;
  DLIST_NODE* after = node != nullptr ? node : list->tail;
  added->prev = after;
  added->next = after != nullptr ? after->next : nullptr;
  if (added->next != nullptr)
    added->next->prev = added;
  else
    list->tail = added;
  if (after != nullptr)
    after->next = added;
  else
    list->head = added;
  ++list->count;
  return added;
}

void list_remove(DLIST* list, DLIST_NODE* node) {
  if (list == nullptr || node == nullptr) return;
  if (node == list->head)
    list_pop_front(list, nullptr);
  else if (node == list->tail)
    list_pop_back(list, nullptr);
  else
    list_unlink(list, node);
}

// Frees the node as well as detaching it, so pointers to it are dead afterwards. The node must
// belong to this list, because a missing neighbour moves this list's head or tail and its count
// drops by one.
void list_unlink(DLIST* list, DLIST_NODE* node) {
  if (list == nullptr || node == nullptr) return;
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    list->head = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  else
    list->tail = node->prev;
  std::free(node->data);
  std::free(node);
  --list->count;
}

// Counts from zero. The check against count keeps the loop from stepping past the tail.
DLIST_NODE* list_nth(const DLIST* list, int n) {
  if (list == nullptr || n < 0 || n >= list->count) return nullptr;
  DLIST_NODE* node = list->head;
  while (n-- > 0) node = node->next;
  return node;
}

// Compares just the first size bytes, so a key at the start of the element is enough to search by;
// size must not exceed the element size, and 0 matches the first node visited. The search includes
// start itself, so to find a further match pass the node after the last hit.
DLIST_NODE* list_find(const DLIST* list, const void* element, int32_t size, DLIST_NODE* start) {
  if (list == nullptr || element == nullptr || size < 0) return nullptr;
  for (DLIST_NODE* node = start != nullptr ? start : list->head; node != nullptr; node = node->next) {
    if (std::memcmp(node->data, element, static_cast<std::size_t>(size)) == 0) return node;
  }
  return nullptr;
}

// The predicate signals a match with 0, as memcmp does, and receives argument first, then the
// node's data.
DLIST_NODE* list_find_if(const DLIST* list, void* argument, int (*predicate)(void*, void*),
                         DLIST_NODE* start) {
  if (list == nullptr || predicate == nullptr) return nullptr;
  for (DLIST_NODE* node = start != nullptr ? start : list->head; node != nullptr; node = node->next) {
    if (predicate(argument, node->data) == 0) return node;
  }
  return nullptr;
}

int list_count(const DLIST* list) { return list == nullptr ? 0 : list->count; }

int32_t list_element_size(const DLIST* list) { return list == nullptr ? 0 : list->element_size; }

int list_is_empty(const DLIST* list) { return list == nullptr || list->count == 0; }

DLIST_NODE* list_head(const DLIST* list) { return list == nullptr ? nullptr : list->head; }

DLIST_NODE* list_tail(const DLIST* list) { return list == nullptr ? nullptr : list->tail; }

int list_front(const DLIST* list, void* out_element) {
  return list_get(list, list == nullptr ? nullptr : list->head, out_element);
}

int list_back(const DLIST* list, void* out_element) {
  return list_get(list, list == nullptr ? nullptr : list->tail, out_element);
}

// Copies the element of node itself, not of its successor, then returns the successor. At the tail
// the copy is made and null returned, so null alone does not tell the end from a missing argument.
DLIST_NODE* list_next(const DLIST* list, DLIST_NODE* node, void* out_element) {
  if (list_get(list, node, out_element) == 0) return nullptr;
  return node->next;
}

DLIST_NODE* list_prev(const DLIST* list, DLIST_NODE* node, void* out_element) {
  if (list_get(list, node, out_element) == 0) return nullptr;
  return node->prev;
}

int list_get(const DLIST* list, const DLIST_NODE* node, void* out_element) {
  if (list == nullptr || node == nullptr || out_element == nullptr) return 0;
  copy_out(list, node, out_element);
  return 1;
}

// Overwrites the data in place, so the node and its links stay valid. element must supply
// element_size bytes.
int list_set(DLIST* list, DLIST_NODE* node, const void* element) {
  if (list == nullptr || node == nullptr || element == nullptr) return 0;
  std::memcpy(node->data, element, static_cast<std::size_t>(list->element_size));
  return 1;
}

// Layout: a 4-byte element size, a 2-byte count, then the elements from head to tail. Three
// elements of 8 bytes take 6 + 24 = 30 bytes. The elements go out as they lie in memory, without
// byte-order conversion. A failure can leave part of this in the stream.
int list_save(const DLIST* list, FILE* stream) {
  if (list == nullptr || stream == nullptr) return 0;
  if (!write_le<int32_t>(stream, list->element_size) || !write_le<int16_t>(stream, list->count)) return 0;
  for (const DLIST_NODE* node = list->head; node != nullptr; node = node->next) {
    const auto size = static_cast<std::size_t>(list->element_size);
    if (std::fwrite(node->data, 1, size, stream) != size) return 0;
  }
  return 1;
}

int list_load(FILE* stream, DLIST* list) {
  if (stream == nullptr || list == nullptr) return 0;
  int32_t element_size = 0;
  int16_t count = 0;
  // The header is checked before the list is touched, so a bad one leaves it as it was.
  if (!read_le(stream, &element_size) || !read_le(stream, &count) || element_size <= 0 || count < 0) return 0;
  // Drops whatever the list pointed to without freeing it; the caller must hand in a list that
  // owns no nodes.
  list_init(list, element_size);
  std::vector<unsigned char> element(static_cast<std::size_t>(element_size));
  for (int16_t i = 0; i < count; ++i) {
    if (std::fread(element.data(), 1, element.size(), stream) != element.size() ||
        list_push_back(list, element.data()) == nullptr) {
      // A short read or failed insert discards the elements loaded so far, leaving an empty list
      // rather than a partial one.
      list_clear(list);
      return 0;
    }
  }
  return list->count == count ? 1 : 0;
}
