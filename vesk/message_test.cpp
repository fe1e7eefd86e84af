/*
 * Checks the stored form of messages and the file names that order them. The Message tests pass
 * bodies through encode_message and decode_message and compare handout_text with exact bytes. The
 * MessageName tests make names in one thread and then in four, and look for disorder and
 * duplicates.
 */
#include "vesk/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vesk {
namespace {

// The body "from:fake\nbody" shows that only the first line is read as the sender. The string with
// a nul is built with a length, since it would otherwise end at the nul.
TEST(Message, BodyBytesSurviveStorageUnchanged) {
    for (const std::string& body :
         {std::string(), std::string("no line feed"), std::string("two\nlines\n"),
          std::string("nul\0byte\r\n", 11), std::string("from:fake\nbody")}) {
        const Message stored = decode_message(encode_message(Message{"sender-1", body}));
        EXPECT_EQ(stored.sender, "sender-1");
        EXPECT_EQ(stored.body, body);
    }
}

TEST(Message, RefusesContentWithoutSenderLine) {
    // The first two lack the prefix; the third has it but no line feed, so each half of the test
    // in decode_message is exercised.
    for (const char* content : {"", "hello\n", "from:nobody-without-line-feed"}) {
        EXPECT_THROW(decode_message(content), std::runtime_error) << content;
    }
}

TEST(Message, HandoutEndsTheBodyLineBeforeTheSenderMark) {
    struct Case {
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"hello\n", "hello\n__REPLY_TO__:s\n"},
        {"hello", "hello\n__REPLY_TO__:s\n"},
        {"", "\n__REPLY_TO__:s\n"},
        {"a\n\n", "a\n\n__REPLY_TO__:s\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handout_text(Message{"s", c.body}), c.expected);
    }
}

// Suffixes alternate, and ".deferred" sorts before ".normal", so the order has to come from the
// part in front of the suffix.
TEST(MessageName, CarriesUrgencyAndSortsInOrderOfMaking) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) {
        names.push_back(new_message_name(i % 2 == 0 ? Urgency::normal : Urgency::deferred));
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // is_sorted accepts equal neighbours, so duplicates need this separate check.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(urgency_of(names[0]), Urgency::normal);
    EXPECT_EQ(urgency_of(names[1]), Urgency::deferred);
    EXPECT_EQ(urgency_of("info.json"), std::nullopt);
    EXPECT_EQ(urgency_of("x.part"), std::nullopt);
}

TEST(MessageName, ThreadsNeverMakeTheSameName) {
    std::vector<std::vector<std::string>> made(4);
    std::vector<std::thread> threads;
    // Each thread appends to its own vector, and `made` keeps its size while they run, so no lock
    // is needed. The vectors are read only after the joins.
    for (auto& names : made) {
        threads.emplace_back([&names] {
            for (int i = 0; i < 1000; ++i) {
                names.push_back(new_message_name(Urgency::normal));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<std::string> all;
    for (const auto& names : made) {
        all.insert(all.end(), names.begin(), names.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace vesk
