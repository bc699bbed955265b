// The library stays non-empty until the service is written.
