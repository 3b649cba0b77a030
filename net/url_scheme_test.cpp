// Redirects through the program's URL scheme reach the waiter of their
// name, decoded, from another thread while it waits.
// test-labels: net
#include "net/url_scheme.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/threads/flock_timed.h"
#include "net/net_test_support.h"

namespace {

using movra_net_testing::StoppableJob;

// Each case has its own waiter on a local registry, so nothing carries over from the case before.
// The delivered text keeps the waiter's name and a slash after it, but loses the scheme with its
// optional "//". Decoding turns "a%2Fb" into "a/b" and "d+e" into "d e".
TEST(UrlSchemeTest, DispatchReachesTheWaiterOfThePath) {
  LUrlSchemeRegistry registry;
  struct Case {
    const char* url;
    const char* waiter;
    const char* delivered;  // null: nothing arrives
  } cases[] = {
      {"kov.movra://vimeoauth?code=x", "vimeoauth", "vimeoauth?code=x"},
      {"kov.movra:vimeoauth?code=x", "vimeoauth", "vimeoauth?code=x"},
      {"kov.movra:googleauth/?code=x", "googleauth", "googleauth/?code=x"},
      {"kov.movra:dropboxauth?state=a%2Fb&c=d+e", "dropboxauth", "dropboxauth?state=a/b&c=d e"},
      {"kov.movra:other?code=x", "vimeoauth", nullptr},
      {"kov.movra:/?code=x", "vimeoauth", nullptr},
      {"other:vimeoauth?code=x", "vimeoauth", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    LRedirectWaiter waiter(c.waiter, registry);
    LUrlSchemeDispatch(registry, c.url);
    // A dropped URL must leave the signal unset and the text empty, not just one of them.
    EXPECT_EQ(waiter.GetSignal().IsSignaled(), c.delivered != nullptr);
    EXPECT_STREQ(waiter.GetReceivedUrl().GetText(), c.delivered ? c.delivered : "");
  }
}

TEST(UrlSchemeTest, TheLaterWaiterOfANameReceives) {
  LUrlSchemeRegistry registry;
  LRedirectWaiter first("flickrauth", registry);
  {
    LRedirectWaiter second("flickrauth", registry);
    LUrlSchemeDispatch(registry, "kov.movra:flickrauth?oauth_token=t");
    EXPECT_TRUE(second.GetSignal().IsSignaled());
    EXPECT_FALSE(first.GetSignal().IsSignaled());
  }
  // The later waiter is gone and took its name with it.
  LUrlSchemeDispatch(registry, "kov.movra:flickrauth?oauth_token=u");
  // The earlier waiter is not put back when the later one ends, so this redirect reaches nobody.
  EXPECT_FALSE(first.GetSignal().IsSignaled());

  // The earlier waiter's end leaves a later registration in place.
  LRedirectWaiter* early = new LRedirectWaiter("googleauth", registry);
  LRedirectWaiter late("googleauth", registry);
  // Created with new so that it can end before the later waiter, against the usual order of
  // scopes. Its destructor must not remove the registration that now belongs to the other object.
  delete early;
  LUrlSchemeDispatch(registry, "kov.movra:googleauth?code=1");
  EXPECT_TRUE(late.GetSignal().IsSignaled());
}

TEST(UrlSchemeTest, WaitEndsWithTheRedirectOrTheCancel) {
  LUrlSchemeRegistry registry;
  {
    LRedirectWaiter waiter("googleauth", registry);
    StoppableJob job;
    std::thread browser([&] {
      // Gives the main thread time to be inside the wait when the redirect arrives from this one.
      LSleepMs(100);
      LUrlSchemeDispatch(registry, "kov.movra:googleauth?code=x&state=s1");
    });
    EXPECT_EQ(LWaitForBrowserRedirect(waiter, job, nullptr), 0);
    browser.join();
    EXPECT_STREQ(waiter.GetReceivedUrl().GetText(), "googleauth?code=x&state=s1");
    EXPECT_EQ(job.status[0], "Waiting for redirect from web browser");
    EXPECT_EQ(job.status[1], "Click Cancel if there is a problem in the browser.");
  }
  {
    LRedirectWaiter waiter("vimeoauth", registry);
    StoppableJob job;
    std::thread user([&] {
      LSleepMs(100);
      job.stop = true;
    });
    EXPECT_EQ(LWaitForBrowserRedirect(waiter, job, nullptr), 1);
    user.join();
  }
  {
    LRedirectWaiter waiter("vimeoauth", registry);
    StoppableJob job;
    LSignalObject cancel;
    // Signalled before the wait begins: the result is 1 although the job itself was never stopped.
    cancel.Signal();
    const LSignalObjectRef second = cancel.Ref();
    EXPECT_EQ(LWaitForBrowserRedirect(waiter, job, &second), 1);
    // The same waiter serves a second wait. The redirect now comes before that wait starts and
    // must still be noticed.
    cancel.Reset();
    LUrlSchemeDispatch(registry, "kov.movra://vimeoauth?code=y");
    EXPECT_EQ(LWaitForBrowserRedirect(waiter, job, &second), 0);
  }
}

}  // namespace
