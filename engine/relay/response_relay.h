// The response side of a forwarded transaction: the final response head read from the
// server, the content kind it announces, the head rewritten for the client and the body
// relayed to it, plainly or chunked.
#pragma once

#include <string>
#include <string_view>

#include "engine/relay/response_client.h"
#include "filtering/html/token_source.h"
#include "foundation/http/content_type.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/streams/stream.h"

namespace kelp {

class HeaderTrace;

// 100 to 199, except 101 (Switching Protocols), which ends the head exchange.
bool is_interim_status(int status);

// Interim responses that a server may send before its final one; one more ends the wait.
inline constexpr int kMaxInterimResponses = 20;

// Reads response heads from the server reader until one that is not interim: each is
// logged as "Response: " + its first line (at INFO, interim ones after the first at DEBUG)
// and recorded in the trace as "Received response"; interim ones are dropped. False when
// no final head could be read, also after kMaxInterimResponses interim ones and one more;
// interim counts the interim heads read.
bool read_final_response(HttpResponse& response, Stream& server_reader, HeaderTrace& trace, int& interim);
bool read_final_response(HttpResponse& response, Stream& server_reader, HeaderTrace& trace);

// Updates the response's content kind and MIME type (the guess so far) from its
// "Content-Type" value, cut at ';', trimmed and lower-cased. "text/plain" counts only while
// nothing is guessed, so a type guessed from the URL survives it; a type without an id
// leaves the guess. True when the kind changed.
bool content_kind_from_type(std::string_view content_type, ContentType& kind, std::string& mime);

// Rewrites the response head for the client. keep_length false says the body may differ in
// length from what the server announced; so does a content coding that the body reader
// decodes and a body that runs to the end of a connection that is not kept. Such a body is
// chunked for a client of HTTP/1.1, and for an older client it runs to the end of the
// connection, which is then not kept. A response without body (to HEAD, 1xx, 204, 304) is
// never given a "Transfer-Encoding". "Connection" follows the client's keep-alive.
void prepare_client_response(HttpResponse& response, const HttpRequest& request, bool keep_length,
                             ResponseClient& client);

// Sends the rewritten head and then the whole source through the response's body writer,
// finished only when everything arrived. On failure logs one ERROR line: "Error receiving
// from server: " + the source's error, "Transfer error", or "Error sending to client: " +
// the writer's error.
bool relay_body(Stream& source, HttpResponse& response, const HttpRequest& request, bool keep_length,
                ResponseClient& client);

// The head rewritten as for a body of unknown length, sent alone.
bool send_response_head_only(HttpResponse& response, const HttpRequest& request,
                             ResponseClient& client);

// After send_response_head_only: writes every token of the source through the response's
// body writer. The body reader below the tokens is asked for its error at the end, since
// tokens end quietly when the body breaks off. Logs like relay_body.
bool relay_tokens(TokenSource& tokens, Stream& body_reader, const HttpResponse& response,
                  const HttpRequest& request, ResponseClient& client);

}  // namespace kelp
