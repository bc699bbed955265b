/*
 * Checks parse_deep_link, which accepts only links of the app's own scheme and takes an event id
 * and a sign-in ticket from the query. It also checks the handlers that act on a parsed link. The
 * parser returns nothing for text that is not a link of the scheme, and empty fields when the link
 * carries nothing acceptable. handle_deep_link stores what was accepted in PendingRequests, emits
 * it to the page and raises the window. on_second_launch handles a link only when it is the single
 * argument after the program path, and raises the window in every case.
 */
#include <gtest/gtest.h>

#include "lib/deep_link.h"
#include "recording_app.h"

namespace quorilo {
namespace {

using Calls = std::vector<std::string>;

const std::string kEvent = "0f8fad5b-d9cb-469f-a165-70867728950e";  // 36
// Thirty characters, the shortest ticket the parser accepts; 29 is refused.
const std::string kTicket30(30, 'a');

// One parse expectation: the link, plus the ticket and event id it should yield, with nullopt
// where nothing is accepted.
struct LinkCase {
  std::string url;
  std::optional<std::string> ticket;
  std::optional<std::string> event;
};

TEST(DeepLinkParse, AcceptsOnlyTheFirstPairOfEachKeyWithinItsRules) {
  // Exactly 100 characters made of letters, '-' and '_', the longest ticket accepted; one more is
  // refused.
  const std::string t100 = std::string(98, 'Z') + "-_";
  const std::string upper_event = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  // Event ids must be exactly 36 characters of hex digits or '-', in either case, and tickets 30
  // to 100 characters. Values are percent-decoded before checking, with '+' read as a space. Only
  // the first pair of each key is judged, so a bad or valueless first pair hides a good later one,
  // and a fragment is ignored.
  const LinkCase cases[] = {
      {"quorilo-uploader://open?event=" + kEvent, std::nullopt, kEvent},
      {"QUORILO-Uploader://open?event=" + kEvent, std::nullopt, kEvent},  // the scheme's case is folded
      {"quorilo-uploader:?event=" + upper_event, std::nullopt, upper_event},
      {"quorilo-uploader://x?event=" + std::string(36, '-'), std::nullopt, std::string(36, '-')},
      {"quorilo-uploader://x?event=" + kEvent.substr(1), std::nullopt, std::nullopt},  // 35
      {"quorilo-uploader://x?event=" + kEvent + "0", std::nullopt, std::nullopt},      // 37
      {"quorilo-uploader://x?event=g" + kEvent.substr(1), std::nullopt, std::nullopt},
      {"quorilo-uploader://x?event=+" + kEvent.substr(1), std::nullopt, std::nullopt},  // "+" is a space
      {"quorilo-uploader://x?event=bad&event=" + kEvent, std::nullopt, std::nullopt},   // only the first counts
      {"quorilo-uploader://x?ev%65nt=" + kEvent, std::nullopt, kEvent},                 // keys compare decoded
      {"quorilo-uploader://x?EVENT=" + kEvent, std::nullopt, std::nullopt},             // ... case-sensitively
      {"quorilo-uploader://x?event=" + kEvent + "#event=x", std::nullopt, kEvent},
      {"quorilo-uploader://x#?event=" + kEvent, std::nullopt, std::nullopt},  // in the fragment
      {"quorilo-uploader://x?signin=" + std::string(29, 'a'), std::nullopt, std::nullopt},
      {"quorilo-uploader://x?signin=" + kTicket30, kTicket30, std::nullopt},
      {"quorilo-uploader://x?signin=" + t100, t100, std::nullopt},
      {"quorilo-uploader://x?signin=" + t100 + "a", std::nullopt, std::nullopt},  // 101
      {"quorilo-uploader://x?signin=" + kTicket30 + ".", std::nullopt, std::nullopt},
      {"quorilo-uploader://x?signin=" + kTicket30 + "%2E", std::nullopt, std::nullopt},
      {"quorilo-uploader://x?signin=%61" + std::string(29, 'a'), kTicket30, std::nullopt},  // decoded first
      {"quorilo-uploader://x?signin=" + kTicket30 + "%zz", std::nullopt, std::nullopt},     // a stray escape stays
      {"quorilo-uploader://x?signin=%&event=" + kEvent, std::nullopt, kEvent},              // ... and spoils nothing else
      {"quorilo-uploader://x?junk&signin=" + kTicket30 + "&signin=" + std::string(31, 'b'), kTicket30, std::nullopt},
      {"quorilo-uploader://x?signin&signin=" + kTicket30, std::nullopt, std::nullopt},  // first one has no value
      {"quorilo-uploader://x?signin=" + kTicket30 + "&event=" + kEvent, kTicket30, kEvent},
      {"  quorilo-uploader://x?event=" + kEvent + " ", std::nullopt, kEvent},
      {"quorilo-uploader://x", std::nullopt, std::nullopt},
  };
  // Every case is a link of the scheme, so parsing succeeds and only the fields differ.
  for (const auto& c : cases) {
    auto request = parse_deep_link(c.url);
    ASSERT_TRUE(request) << c.url;
    EXPECT_EQ(request->sign_in_ticket, c.ticket) << c.url;
    EXPECT_EQ(request->event_id, c.event) << c.url;
  }
}

TEST(DeepLinkParse, RefusesWhatIsNoLinkOfTheScheme) {
  // An https link, a longer scheme name, a bare scheme with no colon, plain text, an empty string,
  // a flag, a port above 65535 and an embedded NUL all give no request.
  for (const std::string& url : {"https://quorilo.com/?event=" + kEvent, "quorilo-uploaderx://x?event=" + kEvent,
                                std::string("quorilo-uploader"), std::string("not a url"), std::string(""),
                                std::string("--hidden"), std::string("quorilo-uploader://h:99999/?event=") + kEvent,
                                std::string("quorilo-uploader://x?event=\0", 28)})
    EXPECT_FALSE(parse_deep_link(url)) << url;
}

class DeepLink : public ::testing::Test {
 protected:
  test::RecordingApp app;
  PendingRequests pending;
};

TEST_F(DeepLink, StoresAndAnnouncesTheTicketBeforeTheEventAndRaisesTheWindowOnce) {
  // The ticket is announced with a null payload and kept only in PendingRequests, while the event
  // id travels in its event; only then is the window shown, unminimised and focused.
  handle_deep_link(app, pending, "quorilo-uploader://open?event=" + kEvent + "&signin=" + kTicket30);
  EXPECT_EQ(app.calls(), (Calls{"emit sign-in-ticket null", "emit open-event \"" + kEvent + "\"", "show",
                                "unminimise", "focus"}));
  EXPECT_EQ(pending.sign_in_ticket, kTicket30);
  EXPECT_EQ(pending.take_open_request(), kEvent);
  // The stored event id is handed out once.
  EXPECT_EQ(pending.take_open_request(), std::nullopt);
}

TEST_F(DeepLink, ALinkOfTheSchemeWithNothingAcceptedStillRaisesTheWindow) {
  // A 35-character event id is refused, but the text is still a link of the scheme, so the window
  // is raised.
  handle_deep_link(app, pending, "quorilo-uploader://open?event=" + kEvent.substr(1));
  EXPECT_EQ(app.calls(), (Calls{"show", "unminimise", "focus"}));
  EXPECT_FALSE(pending.open_request);
  EXPECT_FALSE(pending.sign_in_ticket);
}

TEST_F(DeepLink, OtherTextChangesNothing) {
  handle_deep_link(app, pending, "https://quorilo.com/?event=" + kEvent);
  // Text that is no link of the scheme emits nothing and leaves the window alone.
  handle_deep_link(app, pending, "%%%");
  EXPECT_TRUE(app.calls().empty());
  EXPECT_FALSE(pending.open_request);
}

TEST_F(DeepLink, ALaterLinkReplacesWhatWaits) {
  const std::string second(40, 'b');
  handle_deep_link(app, pending, "quorilo-uploader://x?signin=" + kTicket30);
  // A second valid ticket overwrites the first instead of being ignored.
  handle_deep_link(app, pending, "quorilo-uploader://x?signin=" + second);
  EXPECT_EQ(pending.sign_in_ticket, second);
}

TEST_F(DeepLink, ASecondLaunchHandsOverItsOneArgumentAndAlwaysRaisesTheWindow) {
  const std::string link = "quorilo-uploader://x?event=" + kEvent;
  const Calls raised{"show", "unminimise", "focus"};

  // With exactly the program path and one link, the link is handled before the window is raised.
  on_second_launch(app, &pending, {"/usr/bin/quorilo-uploader", link});
  EXPECT_EQ(app.calls().front(), "emit open-event \"" + kEvent + "\"");
  EXPECT_EQ(pending.take_open_request(), kEvent);

  // No argument, an extra argument, or a link of another scheme: only the window is raised and no
  // request is stored.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"/usr/bin/quorilo-uploader"},
           {"/usr/bin/quorilo-uploader", link, "--hidden"},
           {"/usr/bin/quorilo-uploader", "https://quorilo.com/?event=" + kEvent}}) {
    app.clear();
    on_second_launch(app, &pending, arguments);
    EXPECT_EQ(app.calls(), raised) << arguments.size();
    EXPECT_FALSE(pending.open_request);
  }

  // Before set-up took the links in, a second launch only raises the window.
  app.clear();
  // Null pending requests skip even a valid link.
  on_second_launch(app, nullptr, {"/usr/bin/quorilo-uploader", link});
  EXPECT_EQ(app.calls(), raised);
}

}  // namespace
}  // namespace quorilo
