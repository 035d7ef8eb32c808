# cmake -DMESSAGE=TEXT -P fail.cmake: prints TEXT and exits with a failure.
message(FATAL_ERROR "${MESSAGE}")
