Set o = CreateObject("WScript.Shell")
