@echo off
rem Starts heatplate.exe and heatplate-view.exe together and prints the address to open in
rem a browser. Ctrl-C in this window, or closing it, stops both cleanly: the viewer asks the
rem server to end, the server finishes its step and exits, then the viewer exits.
rem
rem   start-heatplate.cmd [SERVER_PORT [HTTP_ADDRESS]]
rem
rem SERVER_PORT defaults to 1800; HTTP_ADDRESS is ADDR:PORT and defaults to 127.0.0.1:8080.
rem The server runs in a minimised window of its own (a Ctrl-C here reaches the viewer alone,
rem which then ends the server in order); its console, a mark per step, goes to
rem %TEMP%\heatplate-server.log.
setlocal
set "here=%~dp0"
set "server_port=%~1"
if "%server_port%"=="" set "server_port=1800"
set "http=%~2"
if "%http%"=="" set "http=127.0.0.1:8080"
set "log=%TEMP%\heatplate-server.log"

start "heatplate server" /min cmd /c ""%here%heatplate.exe" %server_port% > "%log%" 2>&1"
echo Server starting on port %server_port% (console in %log%).
"%here%heatplate-view.exe" --port %server_port% --http %http%
set "status=%errorlevel%"
rem The viewer ended by itself (it could not serve the page or reach the server): the
rem server's window goes too.
taskkill /fi "WINDOWTITLE eq heatplate server*" /t /f >nul 2>&1
exit /b %status%
