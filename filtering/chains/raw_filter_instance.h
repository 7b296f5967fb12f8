// A filter instance over a body as a byte stream: whoever reads the instance reads the
// filtered body. The response body (after content decoding) and the request body pass such
// instances; most of them look at the start of the body first (BufferedRawFilterInstance).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "filtering/core/filter_instance.h"
#include "foundation/streams/stream.h"

namespace kelp {

class RawFilterInstance : public FilterInstance, public PassThroughStream {
public:
    RawFilterInstance(const Filter* filter, RequestContext* context) : FilterInstance(filter, context) {}
    ~RawFilterInstance() override;

    // Blocked (FilterInstance::block); the input is closed, which ends the transfer from
    // the server, and nothing more is read.
    void block() override;

    // The stream to read from, not owned (a previous owned one is deleted).
    virtual void set_input(Stream* input);
    // Runs on_start once; the first read starts an instance that was not started.
    virtual void start();
    // Whether the instance may change the body's length, so that the server's
    // Content-Length no longer holds. Said when the instance is made.
    virtual bool changes_body() const { return false; }

    // Starts the instance, then the filtered bytes; 0 at the end, after a block, or when the
    // input failed (last_error and error_text are the input's).
    std::size_t read(void* buffer, std::size_t n) override;
    std::size_t write(const void*, std::size_t) override { return 0; }
    std::int64_t seek(std::int64_t, int) override { return 0; }
    std::int64_t tell() override { return Stream::tell(); }
    std::int64_t size() override { return Stream::size(); }
    bool unget() override { return false; }
    bool flush() override { return false; }

    // 0 not started, 1 started, 2 the start's work is over or the instance blocked.
    int start_state() const { return start_state_; }

protected:
    // What the instance does before the first byte is handed on; the base nothing.
    virtual void on_start() {}
    // The next filtered bytes; the base hands on the input unchanged.
    virtual std::size_t read_output(void* buffer, std::size_t n);

    Stream* input() const { return inner(); }
    void set_start_state(int state) { start_state_ = state; }

private:
    int start_state_ = 0;
};

// Reads the first part of the body, up to its limit, lets the type judge or rewrite it in
// transform, then hands on the buffer and after it the rest of the input unchanged. Only
// the buffered part is ever held; a limit above one MiB is held to one MiB.
class BufferedRawFilterInstance : public RawFilterInstance {
public:
    static constexpr std::size_t max_limit = std::size_t(1) << 20;

    // How far the start buffers: up to the limit, or, for a stage that never blocks (it
    // only finds out what the body is), up to the limit or the first moment the input has
    // nothing more ready, so that a body the server sends in pieces is not held back.
    enum class Until { limit, pause };

    BufferedRawFilterInstance(const Filter* filter, RequestContext* context, std::size_t limit,
                              Until until = Until::limit);

    // The buffer is dropped and counts as complete; then RawFilterInstance::block.
    void block() override;
    // One byte back within the buffer while it is being served.
    bool unget() override;

    std::size_t limit() const { return limit_; }
    // The input ended before the limit: the buffer holds the whole body (true after a
    // block as well).
    bool complete() const { return complete_; }

protected:
    void on_start() override;
    std::size_t read_output(void* buffer, std::size_t n) override;
    // Judges or rewrites the buffer (it may block, redirect or change the bytes); the base
    // does nothing.
    virtual void transform() {}
    // Asked before each read while the start buffers: true when what the buffer holds
    // (nothing at the first call) already decides, so that buffering ends before the limit
    // and the rest of the body passes as it comes. The base wants the limit.
    virtual bool buffered_enough() const { return false; }

    std::string& buffer() { return buffer_; }
    const std::string& buffer() const { return buffer_; }

private:
    std::string buffer_;
    std::size_t limit_;
    Until until_;
    bool complete_ = false;
    std::size_t position_ = 0;
    bool input_ended_ = false;
};

}  // namespace kelp
