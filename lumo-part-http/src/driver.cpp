// The exchange driver: what an exchange does with each event of its current transfer. Runs with the
// exchange locked and only appends actions; nothing here calls out.

#include <algorithm>
#include <type_traits>

#include "exchange_internal.hpp"
#include "lumo/base/text.hpp"
#include "lumo/http/pins.hpp"
#include "lumo/http/prepare.hpp"
#include "lumo/http/url.hpp"

namespace lumo::http {
namespace {

// 300 and 304 are left out, so a Location header on them is not followed.
bool is_redirect_status(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void erase_headers(Headers& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const Header& h) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return header_name_equals(h.first, n); });
  });
}

// True while a response head is held back for the redirect hook or the credential handler. Trust
// and TransportCredential questions do not count, because they hold no response.
bool retry_decision_open(const ExchangeState& s) {
  return std::any_of(s.pending_operations.begin(), s.pending_operations.end(),
                     [](const PendingOperation& op) {
                       return op.kind == PendingOperation::Kind::Redirect ||
                              op.kind == PendingOperation::Kind::Credential;
                     });
}

// Follows, asks about or refuses a redirect; true when the response was taken (not to be
// delivered).
bool consider_redirect(Exchange& exchange, ExchangeState& s, const ResponseHead& head,
                       const Url& current, Actions& out) {
  const RequestContext& ctx = exchange.context();
  if (!ctx.capabilities.has(ClientCapabilities::RedirectsVisible)) return false;
  // Returning false here or below is not an error: on_head goes on to authentication and then
  // delivers the redirect response itself.
  if (!ctx.redirect_policy.follow || !is_redirect_status(head.status)) return false;
  std::optional<std::string_view> location = find_header(head.headers, "location");
  if (!location) return false;
  // A relative Location is resolved against the URL that answered. A target that is neither http
  // nor https is not followed.
  std::optional<Url> target = current.join(*location);
  if (!target || (target->scheme() != "http" && target->scheme() != "https")) return false;
  // The count covers redirects already followed, so with a limit of 5 the sixth redirect fails,
  // and with a limit of 0 the first one does.
  if (s.redirect_count >= ctx.redirect_policy.max_redirects) {
    fail_locked(s, HttpError::too_many_redirects(target->str(), ctx.redirect_policy.max_redirects),
                out);
    return true;
  }
  HttpRequest follow_up = redirect_request(s.request, head.status, current, *target);
  // Without a hook the redirect is counted and sent at once. With one, the count goes up only when
  // resolve_locked gets consent, so the notice carries the number followed so far.
  if (!ctx.redirect_hook) {
    ++s.redirect_count;
    resubmit(s, std::move(follow_up), out);
    return true;
  }
  std::uint64_t ticket = s.next_ticket++;
  // The notice is built before follow_up is moved into the pending operation, because it reads the
  // method the next request would use, which may have changed from POST to GET.
  RedirectNotice notice{without_userinfo(current.str()),
                        without_userinfo(target->str()),
                        std::string(method_name(follow_up.method)),
                        s.redirect_count,
                        head.status,
                        ticket};
  // Both outcomes are kept: the follow-up to send on consent, and the head to deliver if the hook
  // declines. The ticket links this entry to the question.
  s.pending_operations.push_back(
      PendingOperation{PendingOperation::Kind::Redirect, ticket, std::move(follow_up), head, {}});
  out.push_back(action::AskRedirectHook{std::move(notice)});
  return true;
}

// Applies an authentication decision; true when the response was taken (not to be delivered).
bool apply_auth_decision(ExchangeState& s, AuthDecision decision, const ResponseHead& head,
                         Actions& out) {
  if (auto* retry = std::get_if<AuthRetry>(&decision)) {
    resubmit(s, std::move(retry->request), out);
    return true;
  }
  if (auto* error = std::get_if<HttpError>(&decision)) {
    fail_locked(s, std::move(*error), out);
    return true;
  }
  if (auto* ask = std::get_if<AskCredentialHandler>(&decision)) {
    std::uint64_t ticket = s.next_ticket++;
    // The context is copied into the action first, since the next line moves the whole challenge
    // into the pending operation.
    out.push_back(action::AskCredentialHandler{ask->context, ticket});
    PendingOperation op{PendingOperation::Kind::Credential, ticket, {}, head, {}, std::move(*ask)};
    s.pending_operations.push_back(std::move(op));
    return true;
  }
  // The decision was neither a retry, an error nor a question, so the caller still owns the
  // response and must deliver it.
  return false;
}

// Answers a 401/407 challenge; true when the response was taken.
bool consider_auth(Exchange& exchange, ExchangeState& s, const ResponseHead& head,
                   const Url& current, Actions& out) {
  const RequestContext& ctx = exchange.context();
  if (!ctx.credentials) return false;
  // The status is not tested here: with a credential store present, each head that no redirect
  // took is passed on, a 200 included.
  AuthDecision decision = s.auth.on_challenge(
      s.request, current, head, *ctx.credentials,
      ctx.capabilities.has(ClientCapabilities::TransportAuth), ctx.credential_handler != nullptr);
  return apply_auth_decision(s, std::move(decision), head, out);
}

void on_head(Exchange& exchange, ExchangeState& s, ResponseHead head, Actions& out) {
  std::optional<Url> current = Url::parse(head.url);
  // The request's own URL stands in when the head's does not parse. If neither parses, cookies,
  // redirects and authentication are skipped and the response is delivered as it is.
  if (!current) current = Url::parse(text::trim_unicode(s.request.url));
  if (current) {
    // Cookies are stored before the redirect and authentication steps, as either may return early
    // and the cookies of that response would then be lost.
    if (const auto& jar = exchange.context().cookie_jar) {
      std::vector<std::string> set_cookie;
      for (const auto& [name, value] : head.headers) {
        // Each Set-Cookie field stays a separate entry, because cookie dates contain commas and
        // joined fields could not be split reliably.
        if (header_name_equals(name, "set-cookie")) set_cookie.push_back(value);
      }
      jar->store_response_cookies(*current, set_cookie);
    }
    if (consider_redirect(exchange, s, head, *current, out)) return;
    if (consider_auth(exchange, s, head, *current, out)) return;
  }
  if (const auto& store = exchange.context().credentials) {
    // Reached only when neither step above took the response. The status is read here before the
    // head is moved away.
    s.auth.on_head_delivered(*store, head.status);
  }
  deliver_head(s, std::move(head), out);
}

// What a transport's question is worth in the handler's terms: pins first, then the trust
// handler; credentials from the credential handler for the kinds a password answers.
void on_query(Exchange& exchange, ExchangeState& s, transfer_event::TransportQuery& e,
              Actions& out) {
  // Each path either answers the reply slot now or stores it in a pending operation, so that
  // resolve_locked can answer it later. A new path must do one of the two, or the transport's
  // question stays open.
  const RequestContext& ctx = exchange.context();
  if (auto* trust = std::get_if<TrustQuery>(&e.query)) {
    // A matching pin settles the question in either direction without asking the trust handler,
    // which is consulted only when no pin applies.
    switch (pin_decision(ctx.options.pins, trust->host, trust->chain, trust->chain_verified)) {
      case PinDecision::Accept:
        reply_to_transport(s, e.reply_slot, QueryReply{QueryReply::Kind::Accept, {}, {}}, out);
        return;
      case PinDecision::Reject:
        reply_to_transport(s, e.reply_slot, QueryReply{QueryReply::Kind::Reject, {}, {}}, out);
        return;
      case PinDecision::NoPinApplies: break;
    }
    if (!ctx.trust_handler) {
      // This is the same default reply that resolve_locked sends when the handler's answer is
      // neither trust, reject nor cancel.
      reply_to_transport(s, e.reply_slot, QueryReply{}, out);
      return;
    }
    std::uint64_t ticket = s.next_ticket++;
    PendingOperation op{PendingOperation::Kind::Trust, ticket, {}, {}, {}, {}, e.reply_slot};
    s.pending_operations.push_back(std::move(op));
    out.push_back(action::AskTrustHandler{std::move(*trust), ticket});
    return;
  }
  auto& query = std::get<CredentialQuery>(e.query);
  // This relies on the order of the enum: Negotiate and the kinds after it are declined without
  // asking. A kind added before it would reach the handler, and would be labelled Ntlm below
  // unless it gets its own case.
  if (!ctx.credential_handler || query.kind >= CredentialQuery::Negotiate) {
    s.auth.decline();
    reply_to_transport(s, e.reply_slot, QueryReply{}, out);
    return;
  }
  ChallengeContext context;
  context.url = without_userinfo(query.url);
  context.host = query.host;
  context.port = query.port;
  context.realm = query.realm;
  context.scheme = query.kind == CredentialQuery::Basic    ? AuthScheme::Basic
                   : query.kind == CredentialQuery::Digest ? AuthScheme::Digest
                                                           : AuthScheme::Ntlm;
  context.proxy = query.proxy;
  std::uint64_t ticket = s.next_ticket++;
  out.push_back(action::AskCredentialHandler{context, ticket});
  PendingOperation op{
      PendingOperation::Kind::TransportCredential, ticket, {}, {}, {}, {}, e.reply_slot};
  s.pending_operations.push_back(std::move(op));
}

}  // namespace

HttpRequest redirect_request(const HttpRequest& request, std::uint16_t status, const Url& from,
                             const Url& to) {
  HttpRequest next = request;
  next.url = to.str();
  // A POST answered with 302 becomes a GET, while a PUT keeps its method and body. With 303 both
  // become GET and only HEAD stays. 307 and 308 change nothing.
  bool to_get = ((status == 301 || status == 302) && request.method == HttpMethod::Post) ||
                (status == 303 && request.method != HttpMethod::Head);
  if (to_get) {
    next.method = HttpMethod::Get;
    next.body = EmptyBody{};
    // These headers describe the body that was just dropped and would be wrong on the GET.
    erase_headers(next.headers, {"content-length", "content-type"});
  }
  // The copy still carries the caller's headers, so login data and cookies meant for the first
  // origin are removed before the request goes to another one.
  if (!from.same_origin(to))
    erase_headers(next.headers, {"authorization", "proxy-authorization", "cookie"});
  return next;
}

void drive_locked(Exchange& exchange, ExchangeState& s, TransferEvent event, Actions& out) {
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, transfer_event::Metrics>) {
          s.info = std::move(e.info);
          // Redirects are followed here by resubmitting, so the exchange's own count replaces the
          // one in the transport's figures.
          s.info->redirect_count = s.redirect_count;
        } else if constexpr (std::is_same_v<E, transfer_event::UploadProgress>) {
          if (s.request.upload_progress) {
            out.push_back(action::ReportUpload{s.request.upload_progress, e.total, e.sent});
          }
        } else if constexpr (std::is_same_v<E, transfer_event::Body>) {
          // Body bytes are kept while a redirect or credential question is open, since the answer
          // may be to deliver this very response. Without a delivered head or such a question they
          // are dropped.
          if (s.phase != Phase::HeadDelivered && !retry_decision_open(s)) return;
          s.bytes_received += e.bytes.size();
          // Credit is counted in chunks, not bytes, and the test keeps it from going below zero.
          if (s.credit > 0) --s.credit;
          s.chunks.push_back(std::move(e.bytes));
          if (s.body_sink) out.push_back(action::Pump{});
        } else if constexpr (std::is_same_v<E, transfer_event::End>) {
          s.transfer_done = true;
          // The transfer is handed over in an action, not released here, because the exchange is
          // locked. The reset then leaves the state without a transfer.
          out.push_back(action::Release{std::move(s.transfer)});
          s.transfer.reset();
          // With a redirect or credential question still open, neither branch runs: the end is
          // only recorded in transfer_done, and resolve_locked later resubmits, delivers or fails.
          if (s.phase == Phase::HeadDelivered) {
            end_body(s, std::nullopt, out);
          } else if (s.phase == Phase::AwaitingHead && !retry_decision_open(s)) {
            fail_locked(s, HttpError::other("the exchange ended without a response"), out);
          }
        } else if constexpr (std::is_same_v<E, transfer_event::Failed>) {
          s.transfer_done = true;
          out.push_back(action::Release{std::move(s.transfer)});
          s.transfer.reset();
          // Unlike a normal end, a failure is passed on whatever the phase, even while a question
          // is open.
          fail_locked(s, std::move(e.error), out);
        } else if constexpr (std::is_same_v<E, transfer_event::Head>) {
          on_head(exchange, s, std::move(e.head), out);
        } else if constexpr (std::is_same_v<E, transfer_event::TransportQuery>) {
          on_query(exchange, s, e, out);
        }
      },
      event);
}

void resolve_locked(ExchangeState& s, PendingOperation op, const HandlerAnswer& answer,
                    Actions& out) {
  switch (op.kind) {
    case PendingOperation::Kind::Redirect:
      if (answer.kind == HandlerAnswer::Kind::Decline) {
        deliver_head(s, std::move(op.head), out);
      } else if (answer.kind == HandlerAnswer::Kind::Cancel) {
        fail_locked(s, HttpError::cancelled(), out);
      } else {
        // Any answer other than decline or cancel counts as consent. The limit was checked before
        // the hook was asked, so it is not tested again.
        ++s.redirect_count;
        resubmit(s, std::move(op.follow_up), out);
      }
      break;
    case PendingOperation::Kind::Credential: {
      std::optional<Url> current = Url::parse(op.head.url);
      if (!current) current = Url::parse(text::trim_unicode(s.request.url));
      // Delivering is the starting choice, so a missing URL or challenge hands the stored response
      // to the caller.
      AuthDecision decision = DeliverResponse{};
      if (current && op.challenge) {
        decision = s.auth.on_answer(s.request, *current, *op.challenge, answer);
      }
      // The head is passed by const reference and only copied inside, so it is still whole for the
      // delivery below. A further credential question also counts as taken.
      if (!apply_auth_decision(s, std::move(decision), op.head, out)) {
        // Unanswered: the stored 401/407 is the response (its pending credential is refused).
        deliver_head(s, std::move(op.head), out);
      }
      break;
    }
    case PendingOperation::Kind::TransportCredential: {
      // The transfer itself is waiting for this answer, so the result goes back through the reply
      // slot and nothing is resubmitted. An answer that is neither credentials nor cancel records
      // a decline and sends the default reply.
      QueryReply reply;
      if (answer.kind == HandlerAnswer::Kind::Credentials) {
        reply = QueryReply{QueryReply::Kind::Credentials, answer.user, answer.password};
      } else if (answer.kind == HandlerAnswer::Kind::Cancel) {
        reply.kind = QueryReply::Kind::Cancel;
      } else {
        s.auth.decline();
      }
      reply_to_transport(s, op.reply_slot, std::move(reply), out);
      break;
    }
    case PendingOperation::Kind::Trust: {
      QueryReply reply;
      if (answer.kind == HandlerAnswer::Kind::Trust) {
        reply.kind = QueryReply::Kind::Accept;
      } else if (answer.kind == HandlerAnswer::Kind::Cancel ||
                 answer.kind == HandlerAnswer::Kind::Reject) {
        // Cancelling a trust question refuses the certificate just as a rejection does.
        reply.kind = QueryReply::Kind::Reject;
      }
      reply_to_transport(s, op.reply_slot, std::move(reply), out);
      break;
    }
  }
}

}  // namespace lumo::http
