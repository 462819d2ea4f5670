#pragma once
// A doubly linked list whose nodes own copies of fixed-size elements. Elements are
// passed by address and copied in and out by the list's element size.
#include <cstdint>
#include <cstdio>

struct DLIST_NODE {
  DLIST_NODE* next;
  DLIST_NODE* prev;
  void* data;
};

struct DLIST {
  int16_t count;
  DLIST_NODE* head;
  DLIST_NODE* tail;
  int32_t element_size;  // 0: never initialised, or released
};

void list_init(DLIST* list, int32_t element_size);
void list_clear(DLIST* list);
void list_reset(DLIST* list);
DLIST_NODE* list_push_front(DLIST* list, const void* element);
DLIST_NODE* list_push_back(DLIST* list, const void* element);
// The pops and list_remove expect a non-empty list and one of its nodes.
void list_pop_front(DLIST* list, void* out_element);
void list_pop_back(DLIST* list, void* out_element);
DLIST_NODE* list_insert_before(DLIST* list, DLIST_NODE* node, const void* element);
DLIST_NODE* list_insert_after(DLIST* list, DLIST_NODE* node, const void* element);
void list_remove(DLIST* list, DLIST_NODE* node);
void list_unlink(DLIST* list, DLIST_NODE* node);
DLIST_NODE* list_nth(const DLIST* list, int n);
DLIST_NODE* list_find(const DLIST* list, const void* element, int32_t size, DLIST_NODE* start);
// The predicate answers 0 for the node sought.
DLIST_NODE* list_find_if(const DLIST* list, void* argument, int (*predicate)(void* argument, void* data),
                         DLIST_NODE* start);
int list_count(const DLIST* list);
int32_t list_element_size(const DLIST* list);
int list_is_empty(const DLIST* list);
DLIST_NODE* list_head(const DLIST* list);
DLIST_NODE* list_tail(const DLIST* list);
int list_front(const DLIST* list, void* out_element);
int list_back(const DLIST* list, void* out_element);
// Iteration: copy the node's element out and step to the next / previous node.
DLIST_NODE* list_next(const DLIST* list, DLIST_NODE* node, void* out_element);
DLIST_NODE* list_prev(const DLIST* list, DLIST_NODE* node, void* out_element);
int list_get(const DLIST* list, const DLIST_NODE* node, void* out_element);
int list_set(DLIST* list, DLIST_NODE* node, const void* element);
// Stream form, little-endian: int32 element size, int16 count, then the elements.
int list_save(const DLIST* list, FILE* stream);
int list_load(FILE* stream, DLIST* list);
