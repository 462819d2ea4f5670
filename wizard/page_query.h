#pragma once
// The pages' blackboard: a page that needs a value another page owns asks the sheet with a
// numbered query, and the first page in page order that owns the value answers. Pages never
// hold pointers to each other. Only pages whose window has been made (pages that have been
// shown) answer; a query nobody answers returns false and leaves the asker's value as it was.
//
// The id fixes the value's type at both ends:
//   asker:    std::string ip;  if (page.QuerySiblings<PQ_IP_TEXT>(ip)) ...
//   answerer: case PQ_IP_TEXT: return query.Answer<PQ_IP_TEXT>(GetIPText());
#include <cstdint>
#include <string>
#include <vector>

struct AdapterTypeEntry;

enum PageQueryId : int {
  PQ_IP_ADDRESS = 2024,        // first byte of the dotted form in the high-order byte
  PQ_IP_TEXT = 2025,           // "%d.%d.%d.%d"
  PQ_DEVICE_CHECKED = 2026,    // the address was resolved since the page's last activation
  PQ_REPAIR_DEVICE = 2027,     // "&Enable flashing of broken devices." ticked
  PQ_DEFAULT_IP = 2028,        // the address is 10.10.10.10
  PQ_UDP_PORT = 2029,
  PQ_FTP_USER = 2034,
  PQ_FTP_PASSWORD = 2035,
  PQ_FTP_AVAILABLE = 2036,     // the FTP login succeeded when Next was pressed
  PQ_FTP_PORT = 2037,
  PQ_KEEP_CONFIG = 2044,
  PQ_ADAPTER_TYPE = 2045,      // with no selection answered without touching the value
  PQ_TEMP_DIR = 2046,
  PQ_EXE_DIR = 2047,
  PQ_USE_FTP_COPY = 2048,
  PQ_FIRMWARE_VERSION = 2054,
  PQ_FAILED_COUNT = 2055,
  PQ_ROM_VERSION = 2060,
  PQ_REBOOT_WAIT = 2062,       // seconds
  PQ_CLOCK_NOT_SET = 2063,     // the last run updated the device but could not set its clock
  PQ_NO_ANSWER_AFTER_RESTART = 2064,  // the last run updated the device, which then stayed silent
};

// The value type of each id.
template <PageQueryId Id>
struct PageQueryValue;
#define TESSERA_PAGE_QUERY_VALUE(id, valueType) \
  template <>                                   \
  struct PageQueryValue<id> {                   \
    using type = valueType;                     \
  }
TESSERA_PAGE_QUERY_VALUE(PQ_IP_ADDRESS, std::uint32_t);
TESSERA_PAGE_QUERY_VALUE(PQ_IP_TEXT, std::string);
TESSERA_PAGE_QUERY_VALUE(PQ_DEVICE_CHECKED, bool);
TESSERA_PAGE_QUERY_VALUE(PQ_REPAIR_DEVICE, bool);
TESSERA_PAGE_QUERY_VALUE(PQ_DEFAULT_IP, bool);
TESSERA_PAGE_QUERY_VALUE(PQ_UDP_PORT, int);
TESSERA_PAGE_QUERY_VALUE(PQ_FTP_USER, std::string);
TESSERA_PAGE_QUERY_VALUE(PQ_FTP_PASSWORD, std::string);
TESSERA_PAGE_QUERY_VALUE(PQ_FTP_AVAILABLE, bool);
TESSERA_PAGE_QUERY_VALUE(PQ_FTP_PORT, int);
TESSERA_PAGE_QUERY_VALUE(PQ_KEEP_CONFIG, bool);
TESSERA_PAGE_QUERY_VALUE(PQ_ADAPTER_TYPE, const AdapterTypeEntry*);
TESSERA_PAGE_QUERY_VALUE(PQ_TEMP_DIR, std::string);
TESSERA_PAGE_QUERY_VALUE(PQ_EXE_DIR, std::string);
TESSERA_PAGE_QUERY_VALUE(PQ_USE_FTP_COPY, bool);
TESSERA_PAGE_QUERY_VALUE(PQ_FIRMWARE_VERSION, std::string);
TESSERA_PAGE_QUERY_VALUE(PQ_FAILED_COUNT, int);
TESSERA_PAGE_QUERY_VALUE(PQ_ROM_VERSION, std::string);
TESSERA_PAGE_QUERY_VALUE(PQ_REBOOT_WAIT, int);
TESSERA_PAGE_QUERY_VALUE(PQ_CLOCK_NOT_SET, bool);
TESSERA_PAGE_QUERY_VALUE(PQ_NO_ANSWER_AFTER_RESTART, bool);
#undef TESSERA_PAGE_QUERY_VALUE

template <PageQueryId Id>
using PageQueryValueOf = typename PageQueryValue<Id>::type;

// One question on its way through the pages: its id and the asker's value.
class PageQuery {
 public:
  template <PageQueryId Id>
  static PageQuery For(PageQueryValueOf<Id>& value) {
    return PageQuery(Id, &value);
  }

  PageQueryId id() const { return id_; }

  // Fills the asker's value and returns 1, the answer of a page that owns the id. Answering
  // another id than the one asked is a programming fault: reported, nothing written, 0.
  template <PageQueryId Id>
  int Answer(const PageQueryValueOf<Id>& value) {
    if (!Fits(Id)) return 0;
    *static_cast<PageQueryValueOf<Id>*>(value_) = value;
    return 1;
  }

 private:
  PageQuery(PageQueryId id, void* value) : id_(id), value_(value) {}
  bool Fits(PageQueryId answered) const;

  PageQueryId id_;
  void* value_;
};

// A page as the blackboard sees it: non-zero for an id it owns (see PageQuery::Answer),
// 0 for every other id.
class PageQueryAnswerer {
 public:
  virtual ~PageQueryAnswerer() = default;
  virtual int OnQuerySiblings(PageQuery& query) = 0;
};

// The sheet's side: its pages in page order and which of them have a window.
class PageBlackboard {
 public:
  void Add(PageQueryAnswerer* page);
  // The page's window was made; from now on it answers.
  void MarkCreated(PageQueryAnswerer* page);
  bool IsCreated(const PageQueryAnswerer* page) const;

  // The first non-zero answer of the created pages in page order; 0 when none answers.
  int Query(PageQuery& query) const;

  template <PageQueryId Id>
  bool Ask(PageQueryValueOf<Id>& value) const {
    PageQuery query = PageQuery::For<Id>(value);
    return Query(query) != 0;
  }

 private:
  struct Entry {
    PageQueryAnswerer* page;
    bool created;
  };
  std::vector<Entry> pages_;
};
