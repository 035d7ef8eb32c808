# cmake -DNPM=npm -DDIR=tests/web -P install-modules.cmake: `npm ci` in DIR
# when its node_modules is missing or older than package-lock.json. The
# packages' own browser downloads are turned off: the tests use the system's
# browsers.
set(installed ${DIR}/node_modules/.package-lock.json)
if(EXISTS ${installed} AND NOT ${DIR}/package-lock.json IS_NEWER_THAN ${installed})
  return()
endif()
set(ENV{PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD} 1)
set(ENV{PUPPETEER_SKIP_DOWNLOAD} 1)
set(ENV{SE_AVOID_BROWSER_DOWNLOAD} true)
execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "npm ci in ${DIR} failed")
endif()
