/*
 * Turns a transfer's ending into the text shown to the user. Most Outcome kinds map to a fixed
 * text from transfer_text. A server status shows the server's own reason phrase, and a transport
 * failure is first classified from libcurl's code and the system error number, then mapped to a
 * text the same way.
 */
#include "download/transfer_outcome.h"

#include "download/transfer_texts.h"
#include "http/transport_failure.h"

namespace dorvane {
namespace {

const char* transport_text(TransportFailure failure) {
  using enum TransportFailure;
  switch (failure) {
    case kNameNotFound:
      return transfer_text::kNameNotFound;
    case kRefused:
      return transfer_text::kRefused;
    case kUnreachable:
      return transfer_text::kUnreachable;
    case kConnectTimeout:
      return transfer_text::kConnectTimeout;
    // A stall shares the plain time-out text with Outcome::kTimedOut.
    case kStalled:
      return transfer_text::kTimedOut;
    case kDropped:
      return transfer_text::kDropped;
    case kTls:
      return transfer_text::kTlsFailed;
    case kCertificate:
      return transfer_text::kCertificateFailed;
    case kScheme:
      return transfer_text::kSchemeRefused;
    case kBadAddress:
      return transfer_text::kBadAddress;
    case kRedirects:
      return transfer_text::kTooManyRedirects;
    case kTooLarge:
      return transfer_text::kReplyTooLarge;
    case kBadReply:
      return transfer_text::kBadReply;
    // kNone, kOther and any value not listed leave the switch and get the generic request-failed
    // text.
    case kNone:
    case kOther:
      break;
  }
  return transfer_text::kRequestFailed;
}

}  // namespace

Text outcome_text(const TransferOutcome& outcome) {
  switch (outcome.kind) {
    // Empty, so the report made from the callback stays the last word.
    case Outcome::kStoppedFromCallback:
      return Text();
    case Outcome::kNotInitialised:
      return transfer_text::kNotInitialised;
    case Outcome::kAlreadyRunning:
      return transfer_text::kAlreadyRunning;
    case Outcome::kCannotOpenFile:
      return transfer_text::kCannotOpenFile;
    case Outcome::kTimedOut:
      return transfer_text::kTimedOut;
    case Outcome::kUserAborted:
      return transfer_text::kUserAborted;
    case Outcome::kServerStatus:
      return outcome.reason;
    case Outcome::kNoRangeSupport:
      return transfer_text::kNoRangeSupport;
    case Outcome::kUnknownLength:
      return transfer_text::kUnknownLength;
    case Outcome::kComplete:
      return transfer_text::kComplete;
    case Outcome::kWrongRange:
      return transfer_text::kWrongRange;
    case Outcome::kWriteFailed:
      return transfer_text::kWriteFailed;
    case Outcome::kLocalFileLarger:
      return transfer_text::kLocalFileLarger;
    case Outcome::kVerifyFailed:
      return transfer_text::kVerifyFailed;
    case Outcome::kNotRegularFile:
      return transfer_text::kNotRegularFile;
    case Outcome::kNameTooLong:
      return transfer_text::kNameTooLong;
    case Outcome::kReservedName:
      return transfer_text::kReservedName;
    // A request the request object would not take is shown as a bad address, the same text as a
    // transport kBadAddress.
    case Outcome::kRequestRefused:
      return transfer_text::kBadAddress;
    case Outcome::kTransport:
      return transport_text(classify_transport_failure(outcome.curl_code, outcome.os_error));
  }
  // Reached only by a kind value outside the listed enumerators, which then shows nothing.
  return Text();
}

}  // namespace dorvane
