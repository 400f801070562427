// A range request over one libcurl easy handle of a request pool: the seven
// header lines of a chunk request in their order, the request's connection
// group and receive-rate cap, and the reply read back as values.
#pragma once

#include <memory>

#include "http/pooled_request.h"
#include "http/range_request.h"

namespace dorvane {

class CurlRangeRequest final : public RangeRequest {
 public:
  explicit CurlRangeRequest(std::shared_ptr<RequestPool> pool);

  bool send(const RangeAsk& ask) override;
  bool ended() const override { return request_.ended(); }
  std::int64_t received() const override { return request_.received(); }
  std::optional<RangeReply> head() const override;
  std::shared_ptr<const Bytes> take_received(std::int64_t bytes) override {
    return request_.take_received(bytes);
  }
  RangeReply take_reply() override;
  void cancel() override { request_.abort(); }
  std::int64_t connect_us() const override { return request_.connect_us(); }

 private:
  // The status and fields of the reply read so far.
  void read_head(RangeReply& r) const;

  PooledRequest request_;
};

// The header lines of a chunk request, in the order they are sent; an empty
// value is sent as an empty header ("Name;" for libcurl). Empty when the
// referer would write header lines of its own.
std::vector<std::string> range_request_headers(const Text& referer, std::int64_t first,
                                               std::int64_t bytes);

}  // namespace dorvane
