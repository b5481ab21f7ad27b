a = 0
for i = 0, 49999999 do
  a = a + i
end
