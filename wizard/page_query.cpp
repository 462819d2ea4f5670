/*
 * Passes a query along the created pages in the order they were added, stopping at the first
 * non-zero answer.
 */
#include "wizard/page_query.h"

#include "support/debug_report.h"

// The asker's value is held as an untyped pointer, so answering under another id could write the
// wrong type through it.
bool PageQuery::Fits(PageQueryId answered) const {
  if (answered == id_) return true;
  YDbgAssert(__FILE__, __LINE__);
  return false;
}

void PageBlackboard::Add(PageQueryAnswerer* page) { pages_.push_back({page, false}); }

void PageBlackboard::MarkCreated(PageQueryAnswerer* page) {
  for (Entry& entry : pages_)
    if (entry.page == page) entry.created = true;
}

bool PageBlackboard::IsCreated(const PageQueryAnswerer* page) const {
  for (const Entry& entry : pages_)
    if (entry.page == page) return entry.created;
  return false;
}

int PageBlackboard::Query(PageQuery& query) const {
  for (const Entry& entry : pages_) {
    if (!entry.created) continue;
    if (const int answer = entry.page->OnQuerySiblings(query)) return answer;
  }
  return 0;
}
