// Exact-message checks for thrown errors.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Expects `statement` to throw `error_type` whose what() equals `message` exactly.
#define EXPECT_THROW_MSG(statement, error_type, message)                                           \
  do {                                                                                             \
    try {                                                                                          \
      statement;                                                                                   \
      ADD_FAILURE() << "expected " #error_type " with message: " << (message);                     \
    } catch (const error_type& orv_caught_error_) {                                                \
      EXPECT_EQ(std::string(orv_caught_error_.what()), std::string(message));                      \
    } catch (const std::exception& orv_other_error_) {                                             \
      ADD_FAILURE() << "expected " #error_type ", got another error: " << orv_other_error_.what(); \
    }                                                                                              \
  } while (false)
