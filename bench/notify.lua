-- wrk script: every request is a POST of a small JSON notice to the path of the URL.
wrk.method = "POST"
wrk.body = '{"message":"bench"}'
wrk.headers["Content-Type"] = "application/json"
